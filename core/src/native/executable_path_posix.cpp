/*
 * Resolves the running program's own file through the kernel's /proc/self/exe link, so links in
 * its path are already followed in the result.
 */
#include "native/host_library.h"

#include <filesystem>
#include <system_error>

#include "native/shared_library.h"

namespace tamsel::native {

std::string runningExecutablePath()
{
    std::error_code error;
    // The error_code overload keeps a filesystem exception from escaping, so a failure reaches
    // callers as LoadError.
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe", error);
    if (error)
        throw LoadError("The running program's path is unknown: " + error.message() + ".");
    return exe.string();
}

} // namespace tamsel::native
