/*
 * Checks where the hashing library is looked for: beside the executable, at the development path,
 * and as resolved for this test program. The first two tests pass the platform rules as an
 * argument, so Windows and Posix results are both checked on one host.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "native/host_library.h"

namespace tamsel::native {
namespace {

TEST(HostLibrary, BesideTheExecutableByEachPlatformsRules)
{
    // The Windows rules accept either slash as the separator but join with a backslash, hence the
    // mixed third result. Under Posix rules a backslash is an ordinary character of a folder name.
    const struct {
        HostRules rules;
        const char *executable;
        const char *library;
    } cases[] = {
        {HostRules::Windows, "C:\\Apps\\Tamsel\\tamsel-pc.exe", "C:\\Apps\\Tamsel\\tamselyp.dll"},
        {HostRules::Windows, "C:\\tamsel-pc.exe", "C:\\tamselyp.dll"},
        {HostRules::Windows, "D:/Games/Tamsel/tamsel-pc.exe", "D:/Games/Tamsel\\tamselyp.dll"},
        {HostRules::Windows, "\\\\server\\share\\Tamsel PC\\tamsel-pc.exe", "\\\\server\\share\\Tamsel PC\\tamselyp.dll"},
        {HostRules::Posix, "/opt/tamsel/bin/tamsel-pc", "/opt/tamsel/bin/libtamselyp.so"},
        {HostRules::Posix, "/home/me/a\\b/tamsel-pc", "/home/me/a\\b/libtamselyp.so"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hostLibraryBeside(c.executable, c.rules), c.library) << c.executable;
}

TEST(HostLibrary, DevelopmentPathsAreRelative)
{
    EXPECT_EQ(developmentLibraryPath(HostRules::Windows), "tool/host/tamselyp-host.dll");
    EXPECT_EQ(developmentLibraryPath(HostRules::Posix), "tool/host/libtamselyp-host.so");
}

TEST(HostLibrary, ResolvesToTheLibraryNextToThisProgram)
{
    // The build puts the test programs and the library in one folder, as an installation does.
    const std::filesystem::path resolved = resolveHostLibrary();
    EXPECT_TRUE(resolved.is_absolute());
    // Canonical paths remove links and dot segments before comparing, and throw if either file
    // does not exist.
    EXPECT_EQ(std::filesystem::canonical(resolved), std::filesystem::canonical(TAMSEL_TEST_HOST_LIBRARY));
}

} // namespace
} // namespace tamsel::native
