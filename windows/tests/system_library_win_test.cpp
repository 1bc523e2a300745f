// System libraries under Windows: the system folder from GetSystemDirectoryW,
// including the retry when the first buffer is too small, the path rules, and
// loading only from that folder.
#include "win/system_library.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tamsel::win::openSystemLibrary;
using tamsel::win::systemDirectory;
using tamsel::win::systemLibraryPath;

std::string systemFolderAsTheSystemSaysIt()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    return tamsel::wintest::narrow(std::wstring(buffer, length));
}

// The module file a loaded library came from.
std::string moduleFile(const char *name)
{
    HMODULE module = GetModuleHandleA(name);
    if (!module)
        return {};
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(module, buffer, MAX_PATH + 1);
    return tamsel::wintest::narrow(std::wstring(buffer, length));
}

TEST(SystemDirectory, IsTheSystemsAnswerAndStaysTheSame)
{
    const std::string folder = systemDirectory();
    EXPECT_EQ(folder, systemFolderAsTheSystemSaysIt());
    EXPECT_EQ(systemDirectory(), folder);
}

// The retry after a too-small first buffer relies on this contract of the real
// function: too small a buffer gets the size needed, terminator included, and a
// buffer of exactly that size gets the whole folder.
TEST(SystemDirectory, ATooSmallBufferGetsTheSizeThatTheRetryUses)
{
    const std::size_t length = systemFolderAsTheSystemSaysIt().size();
    for (std::size_t small : {std::size_t{1}, length / 2, length}) {
        std::vector<wchar_t> buffer(small, L'\0');
        EXPECT_EQ(GetSystemDirectoryW(buffer.data(), static_cast<UINT>(small)), length + 1)
            << "buffer of " << small;
    }

    std::vector<wchar_t> exact(length + 1, L'\0');
    ASSERT_EQ(GetSystemDirectoryW(exact.data(), static_cast<UINT>(exact.size())), length);
    EXPECT_EQ(tamsel::wintest::narrow(std::wstring(exact.data(), length)), systemDirectory());
}

TEST(SystemLibraryPath, IsTheSystemFolderABackslashAndTheName)
{
    EXPECT_EQ(systemLibraryPath("crypt32.dll"), systemDirectory() + "\\crypt32.dll");
}

TEST(SystemLibraryPath, RefusesAnythingButABareFileName)
{
    for (const char *name : {"", "..\\crypt32.dll", "sub\\crypt32.dll", "sub/crypt32.dll",
                             "C:crypt32.dll", "C:\\Windows\\System32\\crypt32.dll"}) {
        try {
            systemLibraryPath(name);
            ADD_FAILURE() << "\"" << name << "\" was accepted";
        } catch (const std::invalid_argument &e) {
            EXPECT_NE(std::string(e.what()).find("must be a bare DLL file name, not a path"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST(OpenSystemLibrary, LoadsTheFileInTheSystemFolder)
{
    const auto library = openSystemLibrary("crypt32.dll");
    EXPECT_EQ(library.path(), systemDirectory() + "\\crypt32.dll");
    EXPECT_NE(library.symbol("CryptProtectData"), nullptr);
    EXPECT_EQ(moduleFile("crypt32.dll"), library.path());
}

TEST(OpenSystemLibrary, AMissingLibraryOrFunctionIsAnError)
{
    EXPECT_THROW(openSystemLibrary("tamsel-no-such-library.dll"), std::runtime_error);
    const auto kernel = openSystemLibrary("kernel32.dll");
    EXPECT_THROW(kernel.symbol("TamselNoSuchFunction"), std::runtime_error);
}

} // namespace
