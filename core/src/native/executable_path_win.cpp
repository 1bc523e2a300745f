/*
 * Asks Windows for the path of the process's own executable, growing the buffer until it fits,
 * then resolves links and returns the path as UTF-8 text.
 */
#include "native/host_library.h"

#include <windows.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "native/shared_library.h"

namespace tamsel::native {
namespace {

constexpr DWORD kFirstBufferChars = MAX_PATH;
constexpr DWORD kLongestPathChars = 32768;

std::wstring moduleFileName()
{
    std::vector<wchar_t> buffer(kFirstBufferChars);
    for (;;) {
        // A path that does not fit is cut and the buffer size returned, so only n below that size
        // proves a complete path.
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0)
            throw LoadError("The running program's path is unknown (error " + std::to_string(GetLastError()) + ").");
        if (n < buffer.size())
            return std::wstring(buffer.data(), n);
        // Doubling from 260 reaches 33280, the first size past the limit; if that is still too
        // small, the loop ends here.
        if (buffer.size() >= kLongestPathChars)
            throw LoadError("The running program's path is too long.");
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

std::string runningExecutablePath()
{
    // canonical() follows links and junctions to the file itself.
    const std::filesystem::path named(moduleFileName());
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(named, error);
    // Failure to resolve is not fatal: the path as Windows reported it is used instead.
    if (error)
        resolved = named;
    // Bytes are copied one by one because u8string holds char8_t, which std::string does not
    // accept directly.
    const std::u8string text = resolved.make_preferred().u8string();
    return std::string(text.begin(), text.end());
}

} // namespace tamsel::native
