/*
 * Works out the application's data folders from environment values that the caller passes in;
 * neither the environment nor the disk is touched. The functions for the current store throw when
 * no absolute base is given, while those for the legacy folder return nothing. Two helpers convert
 * between UTF-8 text and paths.
 */
#include "store/store_folders.h"

#include <stdexcept>

namespace tamsel::store {

namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAbsolutePosixPath(const std::optional<std::string> &path)
{
    return path && !path->empty() && path->front() == '/';
}

std::string noSafePlace(std::string_view variable, const std::optional<std::string> &value)
{
    return std::string(variable) + " is not an absolute path (got \"" + (value ? *value : "null")
           + "\"), so there is no safe place to keep the wallet file";
}

std::string joinPosix(const std::string &folder, std::string_view rest)
{
    std::string path = folder;
    // back() needs a non-empty folder, which the callers' absolute-path check ensures. "/" and
    // "/home/u" become "/x" and "/home/u/x" for the rest "x".
    if (path.back() != '/')
        path += '/';
    path += rest;
    return path;
}

} // namespace

bool isAbsoluteWindowsPath(std::string_view path)
{
    // "C:\data" and "C:/data" pass; "C:data" does not, because it depends on the drive's current
    // folder.
    if (path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/'))
        return true;
    // Accepts network paths with two leading backslashes; a single one is relative to the current
    // drive.
    return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
}

std::string windowsStoreDirFrom(const std::optional<std::string> &localAppData)
{
    // A relative base would put the wallet wherever the program was started.
    if (!localAppData || !isAbsoluteWindowsPath(*localAppData))
        throw std::runtime_error(noSafePlace("LOCALAPPDATA", localAppData));
    return *localAppData + "\\" + std::string(kAppFolderName);
}

std::optional<std::string> windowsLegacyDirFrom(const std::optional<std::string> &appData)
{
    if (!appData || !isAbsoluteWindowsPath(*appData))
        return std::nullopt;
    return *appData + "\\" + std::string(kAppFolderName);
}

std::string xdgStoreDirFrom(const std::optional<std::string> &xdgDataHome,
                            const std::optional<std::string> &home)
{
    // Relative values of the XDG variables are to be ignored.
    if (isAbsolutePosixPath(xdgDataHome))
        return joinPosix(*xdgDataHome, kAppFolderName);
    // Reached when the XDG value is unset, empty or relative.
    if (isAbsolutePosixPath(home))
        return joinPosix(*home, ".local/share/" + std::string(kAppFolderName));
    throw std::runtime_error(noSafePlace("HOME", home));
}

std::optional<std::string> xdgLegacyDirFrom(const std::optional<std::string> &xdgConfigHome,
                                            const std::optional<std::string> &home)
{
    if (isAbsolutePosixPath(xdgConfigHome))
        return joinPosix(*xdgConfigHome, kAppFolderName);
    if (isAbsolutePosixPath(home))
        return joinPosix(*home, ".config/" + std::string(kAppFolderName));
    return std::nullopt;
}

std::filesystem::path pathFromUtf8(std::string_view text)
{
    // The char8_t string makes the path read the bytes as UTF-8; on Windows plain char would be
    // read in the system code page.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8FromPath(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace tamsel::store
