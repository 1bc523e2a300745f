#include "store/store_folders.h"

#include <cstdlib>

namespace tamsel::store {

namespace {
// The wide form, so folders with non-ASCII user names come through intact.
std::optional<std::string> environment(const wchar_t *name)
{
    const wchar_t *value = _wgetenv(name);
    if (!value)
        return std::nullopt;
    return utf8FromPath(std::filesystem::path(value));
}
} // namespace

std::filesystem::path defaultStoreDir()
{
    return pathFromUtf8(windowsStoreDirFrom(environment(L"LOCALAPPDATA")));
}

std::optional<std::filesystem::path> legacyRoamingDir()
{
    const auto folder = windowsLegacyDirFrom(environment(L"APPDATA"));
    if (!folder)
        return std::nullopt;
    return pathFromUtf8(*folder);
}

} // namespace tamsel::store
