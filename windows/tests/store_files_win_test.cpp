// The wallet file's places and file operations under Windows: the folders
// from LOCALAPPDATA and APPDATA as the process sees them, and the durable
// write, zero-fill and replacing rename on a real Windows file system.
#include "store/durable_file.h"
#include "store/file_system.h"
#include "store/store_folders.h"
#include "store/wallet_files.h"

#include "win_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tamsel::store;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
public:
    // The destructor puts back what this saves, so the object has to be a named local that
    // outlives the calls under test. Two in one scope unwind in reverse order.
    ScopedEnvironment(const wchar_t *name, const wchar_t *value) : _name(name)
    {
        // Copied into a string of its own before the variable changes: the pointer from _wgetenv
        // leads into the runtime's environment table, which the next _wputenv_s may rewrite.
        if (const wchar_t *old = _wgetenv(name))
            _old = old;
        // _wputenv_s removes a variable that is given an empty value, so a null value here means
        // "not set" for the test.
        _wputenv_s(name, value ? value : L"");
    }
    ~ScopedEnvironment() { _wputenv_s(_name.c_str(), _old ? _old->c_str() : L""); }

private:
    std::wstring _name;
    // Empty when the variable did not exist before; the destructor then passes an empty value,
    // which removes it again.
    std::optional<std::wstring> _old;
};

// A folder of its own under the temporary folder, removed afterwards.
class WalletFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep test programs running side by side, and the tests
        // within one, out of each other's folders.
        _folder = fs::temp_directory_path()
                  / ("tamsel-store-" + std::to_string(GetCurrentProcessId()) + "-"
                     + testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left. This overload throws,
        // so a folder that cannot be emptied fails the test before its body runs.
        fs::remove_all(_folder);
        fs::create_directories(_folder);
    }
    void TearDown() override
    {
        // With an error code the removal does not throw, so a file that is still held leaves a
        // folder behind but does not fail a finished test.
        std::error_code ignored;
        fs::remove_all(_folder, ignored);
    }
    fs::path _folder;
};

TEST(StoreFolders, TheWalletFolderIsLocalAppDataAndABackslash)
{
    // A letter outside ASCII in one path and a network share in the other: the comparisons use
    // wstring(), so no narrow code page comes in between.
    const ScopedEnvironment local(L"LOCALAPPDATA", L"C:\\Users\\Zo\u00eb\\AppData\\Local");
    const ScopedEnvironment roaming(L"APPDATA", L"\\\\server\\profiles\\zoe");
    EXPECT_EQ(defaultStoreDir().wstring(), L"C:\\Users\\Zo\u00eb\\AppData\\Local\\TamselPC");
    // Stops here when there is no folder, because the next line dereferences the optional.
    ASSERT_TRUE(legacyRoamingDir().has_value());
    EXPECT_EQ(legacyRoamingDir()->wstring(), L"\\\\server\\profiles\\zoe\\TamselPC");
}

TEST(StoreFolders, WineGivesEveryUserAFolderThatPassesTheRules)
{
    // Whatever the system sets for this user is absolute.
    EXPECT_NO_THROW(defaultStoreDir());
    EXPECT_TRUE(defaultStoreDir().is_absolute());
}

TEST(StoreFolders, NoSafePlaceWithoutAnAbsoluteLocalAppData)
{
    // An absolute Windows path needs both a drive or share and a root backslash. The first value
    // has neither, the second lacks the drive, the third lacks the backslash after it.
    const struct {
        const wchar_t *value;
        const char *shown;
    } cases[] = {
        {L"AppData\\Local", "\"AppData\\Local\""},
        {L"\\Users\\me", "\"\\Users\\me\""},
        {L"C:", "\"C:\""},
        {nullptr, "\"null\""}, // an empty value unsets the variable
    };
    for (const auto &c : cases) {
        // Declared inside the loop, so each case starts from the original variable and not from
        // the previous case's value.
        const ScopedEnvironment local(L"LOCALAPPDATA", c.value);
        try {
            defaultStoreDir();
            ADD_FAILURE() << c.shown << " was accepted";
        } catch (const std::runtime_error &e) {
            // The whole message is compared, so it must quote the rejected value as it was set,
            // and say "null" for a variable that is not set.
            EXPECT_EQ(std::string(e.what()), std::string("LOCALAPPDATA is not an absolute path (got ")
                                                 + c.shown
                                                 + "), so there is no safe place to keep the wallet file");
        }
    }
}

TEST(StoreFolders, NoLegacyFolderWithoutAnAbsoluteAppData)
{
    // A relative value is an error for the wallet folder, but here it only means that there is no
    // older folder to look in.
    const ScopedEnvironment roaming(L"APPDATA", L"Roaming");
    EXPECT_FALSE(legacyRoamingDir().has_value());
}

TEST(WalletFileNames, AreJoinedWithABackslash)
{
    // The folder's own text is kept, forward slashes included; just the joining separator is a
    // backslash, and one already at the end is not doubled.
    const struct {
        const wchar_t *folder;
        const wchar_t *wallet;
    } cases[] = {
        {L"C:\\Users\\Zo\u00eb\\AppData\\Local\\TamselPC",
         L"C:\\Users\\Zo\u00eb\\AppData\\Local\\TamselPC\\wallet.mnemonic.dpapi"},
        {L"d:/profiles/me/TamselPC", L"d:/profiles/me/TamselPC\\wallet.mnemonic.dpapi"},
        {L"\\\\server\\share\\TamselPC", L"\\\\server\\share\\TamselPC\\wallet.mnemonic.dpapi"},
        {L"C:\\TamselPC\\", L"C:\\TamselPC\\wallet.mnemonic.dpapi"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(walletFileIn(c.folder).wstring(), c.wallet);
}

TEST(WalletFileNames, TemporaryAndSetAsideNamesFollowTheWalletFile)
{
    const fs::path wallet = L"C:\\Users\\me\\AppData\\Local\\TamselPC\\wallet.mnemonic.dpapi";
    EXPECT_EQ(temporaryWalletFile(wallet, 4242).wstring(),
              L"C:\\Users\\me\\AppData\\Local\\TamselPC\\wallet.mnemonic.dpapi.tmp.4242");
    EXPECT_EQ(setAsideWalletFile(wallet, 1700000000).wstring(),
              L"C:\\Users\\me\\AppData\\Local\\TamselPC\\wallet.mnemonic.dpapi.replaced-1700000000");
    // The optional third argument adds "-2" after the number, which gives a second name for the
    // same number.
    EXPECT_EQ(setAsideWalletFile(wallet, 1700000000, 2).wstring(),
              L"C:\\Users\\me\\AppData\\Local\\TamselPC\\wallet.mnemonic.dpapi.replaced-1700000000-2");
}

TEST(WalletFileNames, BelongToTheWalletByTheTextAfterTheLastBackslash)
{
    // Each name that counts as temporary also counts as a wallet file, but not the reverse.
    // "old-wallet..." fails because the match starts at the beginning of the name, and notes.txt
    // because its folder's name does not count.
    const struct {
        const wchar_t *file;
        bool wallet;
        bool temporary;
    } cases[] = {
        {L"C:\\TamselPC\\wallet.mnemonic.dpapi", true, false},
        {L"C:\\TamselPC\\wallet.mnemonic.dpapi.tmp.77", true, true},
        {L"C:\\TamselPC\\wallet.mnemonic.dpapi.tmp", true, true},
        {L"C:\\TamselPC\\wallet.mnemonic.dpapi.replaced-1700000000", true, false},
        {L"\\\\server\\share\\wallet.mnemonic.dpapi.replaced-1-1", true, false},
        {L"C:\\TamselPC\\old-wallet.mnemonic.dpapi", false, false},
        {L"C:\\wallet.mnemonic.dpapi.tmp\\notes.txt", false, false},
        {L"C:\\TamselPC\\wallet.mnemonic", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isWalletFileName(c.file), c.wallet) << tamsel::wintest::narrow(c.file);
        EXPECT_EQ(isTemporaryWalletFileName(c.file), c.temporary) << tamsel::wintest::narrow(c.file);
    }
}

TEST_F(WalletFiles, ADurableWriteReadsBackAndReplacesTheContent)
{
    const fs::path file = _folder / "wallet.mnemonic.dpapi.tmp.42";
    // The long write comes first: if the second one did not cut the file, 69997 old bytes would
    // follow the three new ones.
    writeFileDurably(file, std::vector<std::uint8_t>(70000, 0xA5));
    writeFileDurably(file, {1, 2, 3});
    EXPECT_EQ(readFileBytes(file), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(WalletFiles, ZeroFillKeepsTheLengthAndTheFile)
{
    const fs::path file = _folder / "wallet.mnemonic.dpapi";
    std::vector<std::uint8_t> content(70001);
    // Counts 1, 2, ... 255, 0, 1 and so on, the cast wrapping at 256. The last byte is 70001 mod
    // 256 = 113, so a tail that was not overwritten would show.
    std::generate(content.begin(), content.end(), [n = 0]() mutable { return std::uint8_t(++n); });
    writeFileDurably(file, content);
    zeroFileInPlace(file);
    const std::vector<std::uint8_t> after = readFileBytes(file);
    // Needed beside the check below, since all_of is also true for an empty vector.
    EXPECT_EQ(after.size(), content.size());
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(WalletFiles, TheRenameReplacesAnExistingWalletFile)
{
    const fs::path wallet = _folder / "wallet.mnemonic.dpapi";
    const fs::path temporary = _folder / "wallet.mnemonic.dpapi.tmp.7";
    writeFileDurably(wallet, {1});
    writeFileDurably(temporary, {2, 2});
    replaceFile(temporary, wallet);
    EXPECT_EQ(readFileBytes(wallet), (std::vector<std::uint8_t>{2, 2}));
    EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(WalletFiles, FailuresAreFileSystemErrorsNamingThePath)
{
    const fs::path missing = _folder / "wallet.mnemonic.dpapi";
    // The unary plus turns each lambda into a plain function pointer. Without it the three have
    // different types and the braced list has no common element type.
    for (auto operation : {+[](const fs::path &p) { readFileBytes(p); },
                           +[](const fs::path &p) { zeroFileInPlace(p); },
                           +[](const fs::path &p) { replaceFile(p, p.parent_path() / "other"); }}) {
        try {
            operation(missing);
            ADD_FAILURE() << "a missing file was used";
        } catch (const fs::filesystem_error &e) {
            // For the rename this is the source, the first of its two paths, not the destination.
            EXPECT_EQ(e.path1(), missing);
        }
    }
    // An open file cannot be replaced while another handle denies sharing.
    writeFileDurably(missing, {1});
    // Share mode 0 refuses every other open of the file, even from this same process, until the
    // handle is closed.
    HANDLE held = CreateFileW(missing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_THROW(writeFileDurably(missing, {2}), fs::filesystem_error);
    // Must come before the read below, which the held handle would refuse as well.
    CloseHandle(held);
    // The refused write left the old byte in place.
    EXPECT_EQ(readFileBytes(missing), (std::vector<std::uint8_t>{1}));
}

TEST_F(WalletFiles, TheWalletFilesOfAFolderAreItsFilesOnly)
{
    writeFileDurably(_folder / "wallet.mnemonic.dpapi", {1});
    writeFileDurably(_folder / "wallet.mnemonic.dpapi.replaced-1700000000", {2});
    // A folder whose name begins like the wallet file: neither it nor the file inside may be
    // listed.
    fs::create_directories(_folder / "wallet.mnemonic.dpapi.d");
    writeFileDurably(_folder / "wallet.mnemonic.dpapi.d" / "inner", {3});

    std::vector<std::wstring> names;
    for (const fs::path &file : realFileSystem().filesIn(_folder))
        names.push_back(file.filename().wstring());
    // A directory is listed in no guaranteed order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"wallet.mnemonic.dpapi",
                                                L"wallet.mnemonic.dpapi.replaced-1700000000"}));
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(realFileSystem().filesIn(_folder / "absent").empty());
}

} // namespace
