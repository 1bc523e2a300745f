/*
 * Checks the string rules that choose the wallet folders on Windows and Linux, and those that
 * build the path of a DLL in the system folder. The folder functions take the environment values
 * as arguments, so the cases run on made-up values without touching the real environment. The
 * system folder query is passed in as a callable, so scripted lambdas play the part of the Windows
 * call. Without a usable base, a store folder is an exception and a legacy folder is an empty
 * result.
 */
#include "store/store_folders.h"
#include "win/system_library.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tamsel::store;
using tamsel::win::querySystemDirectory;
using tamsel::win::systemLibraryPathIn;

namespace {
// Turns the outcome into one string so that the exact message can be compared. An action that does
// not throw gives a marker that matches none of the expected messages.
std::string errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &error) {
        return error.what();
    }
    return "(nothing thrown)";
}
} // namespace

TEST(WindowsFolders, AbsolutePathRules)
{
    // Accepted are one letter, a colon and a slash of either kind, or two leading backslashes.
    // "C:Users" depends on the current folder of drive C and "\Users\ann" on the current drive, so
    // neither names a fixed place.
    const std::vector<std::pair<const char *, bool>> cases = {
        {"C:\\Users\\ann\\AppData\\Local", true}, {"c:\\x", true}, {"Z:/data", true},
        {"\\\\server\\share\\ann", true},         {"\\\\", true},
        {"Users\\ann", false},                     {"\\Users\\ann", false}, {"C:", false},
        {"C:Users", false},                        {"1:\\x", false},        {"", false},
        {"/home/ann", false},                      {"CC:\\x", false},
    };
    for (const auto &[path, absolute] : cases)
        EXPECT_EQ(isAbsoluteWindowsPath(path), absolute) << path;
}

TEST(WindowsFolders, StoreAndLegacyFolders)
{
    EXPECT_EQ(windowsStoreDirFrom(std::string("C:\\Users\\ann\\AppData\\Local")),
              "C:\\Users\\ann\\AppData\\Local\\TamselPC");
    // The joining separator is a backslash even when the base is written with forward slashes.
    EXPECT_EQ(windowsStoreDirFrom(std::string("d:/profiles/ann")), "d:/profiles/ann\\TamselPC");
    EXPECT_EQ(windowsStoreDirFrom(std::string("\\\\srv\\home")), "\\\\srv\\home\\TamselPC");

    // A missing variable shows up in the message as the word null.
    EXPECT_EQ(errorOf([] { windowsStoreDirFrom(std::nullopt); }),
              "LOCALAPPDATA is not an absolute path (got \"null\"), so there is no safe place to keep the "
              "wallet file");
    EXPECT_EQ(errorOf([] { windowsStoreDirFrom(std::string("AppData\\Local")); }),
              "LOCALAPPDATA is not an absolute path (got \"AppData\\Local\"), so there is no safe place to "
              "keep the wallet file");
    for (const char *bad : {"", "\\Users", "C:", "relative"})
        EXPECT_THROW(windowsStoreDirFrom(std::string(bad)), std::runtime_error) << bad;

    EXPECT_EQ(windowsLegacyDirFrom(std::string("C:\\Users\\ann\\AppData\\Roaming")),
              "C:\\Users\\ann\\AppData\\Roaming\\TamselPC");
    // An unusable base gives no legacy folder instead of an exception, so the caller can carry on
    // without one.
    EXPECT_EQ(windowsLegacyDirFrom(std::nullopt), std::nullopt);
    EXPECT_EQ(windowsLegacyDirFrom(std::string("Roaming")), std::nullopt);
}

TEST(LinuxFolders, XdgFoldersWithHomeFallback)
{
    const std::optional<std::string> none;
    EXPECT_EQ(xdgStoreDirFrom(std::string("/data/ann"), std::string("/home/ann")), "/data/ann/TamselPC");
    // A trailing slash is not doubled, and HOME may be missing as long as the XDG value is usable.
    EXPECT_EQ(xdgStoreDirFrom(std::string("/data/ann/"), none), "/data/ann/TamselPC");
    EXPECT_EQ(xdgStoreDirFrom(none, std::string("/home/ann")), "/home/ann/.local/share/TamselPC");
    // Empty and relative XDG values are ignored.
    EXPECT_EQ(xdgStoreDirFrom(std::string(""), std::string("/home/ann")), "/home/ann/.local/share/TamselPC");
    // "data" is relative, so HOME takes over; joining to "/" must not yield a double slash.
    EXPECT_EQ(xdgStoreDirFrom(std::string("data"), std::string("/")), "/.local/share/TamselPC");
    EXPECT_EQ(errorOf([&] { xdgStoreDirFrom(none, none); }),
              "HOME is not an absolute path (got \"null\"), so there is no safe place to keep the wallet file");
    EXPECT_THROW(xdgStoreDirFrom(std::string("rel"), std::string("home/ann")), std::runtime_error);

    EXPECT_EQ(xdgLegacyDirFrom(std::string("/cfg"), std::string("/home/ann")), "/cfg/TamselPC");
    EXPECT_EQ(xdgLegacyDirFrom(none, std::string("/home/ann")), "/home/ann/.config/TamselPC");
    EXPECT_EQ(xdgLegacyDirFrom(std::string("cfg"), none), std::nullopt);
}

TEST(LinuxFolders, PathsCarryUtf8BothWays)
{
    // The two escaped bytes are the UTF-8 form of one letter and must survive the round trip
    // unchanged.
    const std::string name = "/home/zo\xc3\xab/.local/share/TamselPC";
    EXPECT_EQ(utf8FromPath(pathFromUtf8(name)), name);
}

TEST(SystemLibrary, PathInTheSystemFolder)
{
    EXPECT_EQ(systemLibraryPathIn("C:\\Windows\\system32", "crypt32.dll"), "C:\\Windows\\system32\\crypt32.dll");
    EXPECT_EQ(systemLibraryPathIn("C:\\Windows\\system32\\", "kernel32.dll"), "C:\\Windows\\system32\\kernel32.dll");
    // A separator or a drive prefix could lead out of the given folder. "C:crypt32.dll" has no
    // separator at all, so the colon has to be refused too.
    for (const char *bad : {"", "..\\crypt32.dll", "sub/crypt32.dll", "C:crypt32.dll", "\\\\srv\\x.dll"})
        EXPECT_THROW(systemLibraryPathIn("C:\\Windows\\system32", bad), std::invalid_argument) << bad;
    EXPECT_EQ(errorOf([] { systemLibraryPathIn("C:\\Windows", "a/b.dll"); }),
              "Invalid argument (name): must be a bare DLL file name, not a path: \"a/b.dll\"");
}

TEST(SystemLibrary, SystemFolderQueryGrowsItsBufferOnce)
{
    const std::u16string folder = u"C:\\Windows\\system32";
    std::vector<std::size_t> sizes;
    // On success the query returns the length without the terminator, here 19.
    const auto fits = [&](char16_t *buffer, std::size_t size) -> std::size_t {
        sizes.push_back(size);
        std::copy(folder.begin(), folder.end(), buffer);
        return folder.size();
    };
    EXPECT_EQ(querySystemDirectory<char16_t>(fits), folder);
    EXPECT_EQ(sizes, std::vector<std::size_t>{261});

    // Too small: the query answers with the size it needs, terminator included.
    const std::u16string deep(300, u'x');
    sizes.clear();
    const auto large = [&](char16_t *buffer, std::size_t size) -> std::size_t {
        sizes.push_back(size);
        // The first call offers 261, which is not above 300, so the answer is 301. The second call
        // offers 301 and gets the text and the length 300.
        if (size <= deep.size())
            return deep.size() + 1;
        std::copy(deep.begin(), deep.end(), buffer);
        return deep.size();
    };
    EXPECT_EQ(querySystemDirectory<char16_t>(large), deep);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{261, 301}));

    const auto failing = [](char16_t *, std::size_t) -> std::size_t { return 0; };
    EXPECT_EQ(errorOf([&] { querySystemDirectory<char16_t>(failing); }), "GetSystemDirectoryW failed");
    // Asks for one more than it is given each time, so a query without a limit on retries would
    // never end.
    const auto endless = [](char16_t *, std::size_t size) -> std::size_t { return size + 1; };
    EXPECT_THROW(querySystemDirectory<char16_t>(endless), std::runtime_error);
}
