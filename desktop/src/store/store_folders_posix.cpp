/*
 * Reads the XDG and HOME variables, passes them to the shared text rules and turns the UTF-8 text
 * they return into paths.
 */
#include "store/store_folders.h"

#include <cstdlib>

namespace tamsel::store {

namespace {
std::optional<std::string> environment(const char *name)
{
    const char *value = std::getenv(name);
    if (!value)
        return std::nullopt;
    // Copied, because later changes to the environment can invalidate getenv's pointer.
    return std::string(value);
}
} // namespace

std::filesystem::path defaultStoreDir()
{
    return pathFromUtf8(xdgStoreDirFrom(environment("XDG_DATA_HOME"), environment("HOME")));
}

std::optional<std::filesystem::path> legacyRoamingDir()
{
    const auto folder = xdgLegacyDirFrom(environment("XDG_CONFIG_HOME"), environment("HOME"));
    if (!folder)
        return std::nullopt;
    return pathFromUtf8(*folder);
}

} // namespace tamsel::store
