/*
 * Runs DpapiWalletStore in a temporary folder tree and checks which wallet file wins, when files
 * are rewritten, set aside or shredded, and what is left after a failure. The fixture hands the
 * store a fixed clock and process id, a pause that is only recorded, and wrappers around the real
 * file system and protector that count calls or fail on demand. Tests put files on disk directly,
 * act through a store, then inspect the folders and counters. The crash test swaps in a file
 * system that throws at a chosen change, to stop an operation at each step in turn.
 */
#include "store/wallet_store.h"

#include "store/key_file_protector.h"
#include "store/store_folders.h"
#include "wallet/bip39.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

using namespace tamsel;
using namespace tamsel::store;
namespace fs = std::filesystem;

namespace {

// Published BIP39 test phrases; the comparisons below never print them.
const std::string kPhraseA = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                             "abandon about";
const std::string kPhraseB = "legal winner thank year wave sausage worth useful legal winner thank yellow";
// The fixed clock makes the names of set-aside files predictable: they end in
// .replaced-1700000000.
constexpr std::int64_t kNow = 1700000000;
constexpr std::uint64_t kPid = 4242;

// Wallet files in the current form are wrapped with this entropy. A file wrapped without any is
// the older form, which a load rewraps.
const Bytes kEntropy(kWalletEntropy.begin(), kWalletEntropy.end());

Bytes bytesOf(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// The real file system, with counts of what was changed and scripted
// failures of single operations.
class RecordingFileSystem : public FileSystem {
public:
    // Counts the operations passed on to the real file system. Scripted failures throw before the
    // count, and asking for a folder that already exists does not count, so 0 after a load means
    // the disk was left alone.
    int changes = 0;
    std::vector<fs::path> zeroFilled;
    // Filled in the order of the deletes, so that it can be compared with zeroFilled entry by
    // entry.
    std::vector<fs::path> removed;
    int renameFailures = 0;     // this many renames fail first (-1: all)
    int removeFailures = 0;     // this many deletes fail first (-1: all)
    // Makes rename throw something other than a filesystem_error, to show which errors are
    // retried.
    bool renameLogicError = false;
    int renameAttempts = 0;
    int removeAttempts = 0;

    void writeDurably(const fs::path &path, const Bytes &bytes) override
    {
        ++changes;
        FileSystem::writeDurably(path, bytes);
    }
    void zeroFill(const fs::path &path) override
    {
        ++changes;
        zeroFilled.push_back(path);
        FileSystem::zeroFill(path);
    }
    void rename(const fs::path &from, const fs::path &to) override
    {
        // Counted before the scripted failures, so failed attempts are included.
        ++renameAttempts;
        if (renameLogicError)
            throw std::logic_error("not a file-system error");
        // A positive count runs down to 0 and then lets renames through: 3 means three failures
        // and success at the fourth attempt. -1 is not counted down, so the failures do not end.
        if (renameFailures != 0) {
            if (renameFailures > 0)
                --renameFailures;
            throw fs::filesystem_error("cannot rename file", from, to,
                                       std::make_error_code(std::errc::permission_denied));
        }
        ++changes;
        FileSystem::rename(from, to);
    }
    void remove(const fs::path &path) override
    {
        ++removeAttempts;
        // Follows the same countdown as rename, with a busy file as the error.
        if (removeFailures != 0) {
            if (removeFailures > 0)
                --removeFailures;
            throw fs::filesystem_error("cannot remove file", path,
                                       std::make_error_code(std::errc::device_or_resource_busy));
        }
        ++changes;
        removed.push_back(path);
        FileSystem::remove(path);
    }
    void createDirectories(const fs::path &folder) override
    {
        if (!fs::exists(folder))
            ++changes;
        FileSystem::createDirectories(folder);
    }
};

// The platform's protector, made to refuse on demand and counting its calls.
class TestProtector : public DataProtector {
public:
    explicit TestProtector(DataProtector &inner) : _inner(inner) {}
    bool failProtect = false;
    // The fixture's holds() also goes through this protector and adds to the count, so a test has
    // to read or reset it with that in mind.
    int unprotectCalls = 0;

    std::optional<Bytes> protect(const Bytes &data, const std::optional<Bytes> &entropy) override
    {
        // A refusal is an empty result, not an exception; create() then reports it as a
        // runtime_error.
        if (failProtect)
            return std::nullopt;
        return _inner.protect(data, entropy);
    }
    std::optional<Bytes> unprotect(const Bytes &blob, const std::optional<Bytes> &entropy) override
    {
        ++unprotectCalls;
        return _inner.unprotect(blob, entropy);
    }

private:
    // Only a reference is kept, so the wrapped protector must outlive this object.
    DataProtector &_inner;
};

class WalletStoreTest : public ::testing::Test {
protected:
    // Off Windows the protection key lives in a folder of its own under the temporary root. Tests
    // that empty the store and legacy folders therefore keep the key, and blobs made before and
    // after can be opened alike.
    WalletStoreTest()
        : _root(_dir.path().toStdString())
#ifndef _WIN32
          , _keys(_root / "data" / kProtectionKeyFileName), _protector(_keys)
#else
          , _protector(systemDataProtector())
#endif
    {
    }

    // The fixture creates neither this folder nor the legacy one; they appear when a test or the
    // store makes them.
    fs::path storeDir() const { return _root / "Local" / "TamselPC"; }
    fs::path legacyDir() const { return _root / "Roaming" / "TamselPC"; }
    fs::path walletFile() const { return storeDir() / "wallet.mnemonic.dpapi"; }
    fs::path legacyFile() const { return legacyDir() / "wallet.mnemonic.dpapi"; }

    // The result points into the fixture, so a store built from it must not outlive the test. The
    // pause callback records the requested time and returns at once, which lets the retry tests
    // run without waiting.
    WalletStorePlatform platform(FileSystem *files = nullptr)
    {
        WalletStorePlatform p;
        p.protector = &_protector;
        p.files = files ? files : &_files;
        p.pause = [this](std::chrono::milliseconds pause) { _pauses.push_back(pause); };
        p.clock = [] { return kNow; };
        p.processId = [] { return kPid; };
        return p;
    }

    // Each call builds a separate store object over the same two folders, much like a new start of
    // the program. The counters in _files and _protector carry on from one store to the next
    // unless a test resets them.
    DpapiWalletStore store(FileSystem *files = nullptr)
    {
        return DpapiWalletStore(storeDir(), legacyDir(), platform(files));
    }

    // Writes around _files, so arranging a test does not add to its change count. It needs
    // failProtect to be off, and a failed ASSERT_TRUE leaves only this helper, not the calling
    // test.
    void writeProtected(const fs::path &file, const std::string &phrase,
                        const std::optional<Bytes> &entropy = kEntropy)
    {
        fs::create_directories(file.parent_path());
        const auto blob = _protector.protect(bytesOf(phrase), entropy);
        ASSERT_TRUE(blob);
        writeRaw(file, *blob);
    }

    static void writeRaw(const fs::path &file, const Bytes &bytes)
    {
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    static Bytes readRaw(const fs::path &file) { return realFileSystem().readAll(file); }

    // Whether the file opens with the fixed entropy to exactly this phrase.
    bool holds(const fs::path &file, const std::string &phrase)
    {
        if (!fs::is_regular_file(file))
            return false;
        const auto plain = _protector.unprotect(readRaw(file), kEntropy);
        return plain && *plain == bytesOf(phrase);
    }

    // A missing folder gives an empty set, the same as an empty folder.
    static std::set<std::string> namesIn(const fs::path &folder)
    {
        std::set<std::string> names;
        if (fs::is_directory(folder))
            for (const auto &entry : fs::directory_iterator(folder))
                names.insert(entry.path().filename().string());
        return names;
    }

    // Reduces the comparison to a bool, so a failing check reports true or false instead of the
    // words.
    static bool isPhrase(const std::optional<wallet::Wallet> &loaded, const std::string &phrase)
    {
        return loaded && loaded->mnemonic() == phrase;
    }

    // The order of these members matters: _dir must exist before _root reads its path, and _keys
    // before _protector refers to it. Destruction runs the other way round, so the temporary
    // folder goes last.
    QTemporaryDir _dir;
    fs::path _root;
#ifndef _WIN32
    KeyFileProtector _keys;
#endif
    TestProtector _protector;
    RecordingFileSystem _files;
    std::vector<std::chrono::milliseconds> _pauses;
};

// An action that does not throw yields a marker, which then fails the comparison with the expected
// message.
std::string messageOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &error) {
        return error.what();
    }
    return "(nothing thrown)";
}

} // namespace

TEST_F(WalletStoreTest, NoFilesLoadsNothingAndCreatesNothing)
{
    EXPECT_FALSE(store().load());
    // With nothing stored a load is a pure read; not even the store folder may appear.
    EXPECT_EQ(_files.changes, 0);
    EXPECT_FALSE(fs::exists(storeDir()));
}

TEST_F(WalletStoreTest, LegacyFileMovesToTheStoreFolder)
{
    writeProtected(legacyFile(), kPhraseA);
    EXPECT_TRUE(isPhrase(store().load(), kPhraseA));
    EXPECT_TRUE(holds(walletFile(), kPhraseA));
    EXPECT_FALSE(fs::exists(legacyFile()));
    // The old copy is overwritten and not merely unlinked, and no temporary file stays behind in
    // the new folder.
    EXPECT_EQ(_files.zeroFilled, std::vector<fs::path>{legacyFile()});
    EXPECT_EQ(namesIn(storeDir()), std::set<std::string>{"wallet.mnemonic.dpapi"});

    // The migration is complete after one load, so the next one has nothing left to change.
    _files.changes = 0;
    EXPECT_TRUE(isPhrase(store().load(), kPhraseA));
    EXPECT_EQ(_files.changes, 0);
}

TEST_F(WalletStoreTest, OlderFormWithoutEntropyIsRewrappedOnce)
{
    writeProtected(walletFile(), kPhraseA, std::nullopt);
    EXPECT_TRUE(isPhrase(store().load(), kPhraseA));
    // One call with the fixed entropy is refused and a second one without entropy opens the blob.
    // The count is checked before holds() adds its own call.
    EXPECT_EQ(_protector.unprotectCalls, 2);
    EXPECT_TRUE(holds(walletFile(), kPhraseA));

    _protector.unprotectCalls = 0;
    _files.changes = 0;
    EXPECT_TRUE(isPhrase(store().load(), kPhraseA));
    // After the rewrap the first try with the entropy succeeds, so there is no fallback.
    EXPECT_EQ(_protector.unprotectCalls, 1);
    EXPECT_EQ(_files.changes, 0);
}

TEST_F(WalletStoreTest, CurrentFormLoadsTwiceWithoutWritingAndWinsOverALegacyFile)
{
    writeProtected(walletFile(), kPhraseA);
    writeProtected(legacyFile(), kPhraseB);
    const Bytes before = readRaw(walletFile());
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(isPhrase(store().load(), kPhraseA));
    EXPECT_EQ(_files.changes, 0);
    EXPECT_EQ(readRaw(walletFile()), before);
    // The legacy file that lost is left as it was; here it holds a different phrase, which a
    // clean-up would destroy.
    EXPECT_TRUE(holds(legacyFile(), kPhraseB));
}

TEST_F(WalletStoreTest, CreateSetsAnExistingWalletAside)
{
    writeProtected(walletFile(), kPhraseA);
    const Bytes old = readRaw(walletFile());
    auto s = store();
    const auto created = s.create();
    EXPECT_TRUE(wallet::validateMnemonic(created.mnemonic()));
    // The old wallet is kept byte for byte, under a name that carries the clock's seconds.
    EXPECT_EQ(readRaw(storeDir() / "wallet.mnemonic.dpapi.replaced-1700000000"), old);
    EXPECT_TRUE(holds(walletFile(), created.mnemonic()));
    EXPECT_TRUE(isPhrase(s.load(), created.mnemonic()));

    // A second replacement within the same second keeps both older wallets.
    const auto again = s.restore(kPhraseB);
    EXPECT_EQ(readRaw(storeDir() / "wallet.mnemonic.dpapi.replaced-1700000000"), old);
    // The clock stands still, so the name ending in 1700000000 is already taken and the next
    // wallet gets the suffix -1. Reusing the name would overwrite the first wallet.
    EXPECT_TRUE(holds(storeDir() / "wallet.mnemonic.dpapi.replaced-1700000000-1", created.mnemonic()));
    EXPECT_TRUE(isPhrase(s.load(), kPhraseB));
    EXPECT_EQ(namesIn(storeDir()),
              (std::set<std::string>{"wallet.mnemonic.dpapi", "wallet.mnemonic.dpapi.replaced-1700000000",
                                     "wallet.mnemonic.dpapi.replaced-1700000000-1"}));
}

TEST_F(WalletStoreTest, StaleTemporaryFilesAreShreddedOnlyNextToAWallet)
{
    // The two leftovers cover both name forms, with and without a number. 977 is not the process
    // id given to the store, so files from other processes count as stale too.
    const fs::path stale = storeDir() / "wallet.mnemonic.dpapi.tmp.977";
    const fs::path staleLegacy = legacyDir() / "wallet.mnemonic.dpapi.tmp";
    writeRaw(stale, Bytes(40, 0xAB));
    writeRaw(staleLegacy, Bytes(8, 0xCD));

    // No wallet file: the leftovers stay as they are.
    EXPECT_FALSE(store().load());
    EXPECT_EQ(readRaw(stale), Bytes(40, 0xAB));

    writeProtected(walletFile(), kPhraseA);
    EXPECT_TRUE(isPhrase(store().load(), kPhraseA));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(staleLegacy));
    // Compared as a set because the order in which the two folders are cleaned does not matter.
    const std::set<fs::path> zeroed(_files.zeroFilled.begin(), _files.zeroFilled.end());
    EXPECT_EQ(zeroed, (std::set<fs::path>{stale, staleLegacy}));
}

TEST_F(WalletStoreTest, RestoreStoresTheNormalizedPhrase)
{
    // Eleven times "abandon" and one "about", in mixed case and with tabs, line breaks and runs of
    // spaces. Restoring has to lower the case, trim the ends and reduce each gap to one space to
    // reach the stored form.
    std::string typed = "  ABANDON abandon\tabandon abandon\nabandon abandon abandon abandon \r\n abandon "
                        "Abandon abandon   ABOUT \n";
    auto s = store();
    const auto restored = s.restore(typed);
    EXPECT_TRUE(restored.mnemonic() == kPhraseA);
    EXPECT_TRUE(holds(walletFile(), kPhraseA));

    // An invalid phrase must be refused before the disk is touched: the stored wallet stays, and
    // no set-aside copy or temporary file shows up.
    EXPECT_EQ(messageOf([&] { s.restore("abandon abandon abandon"); }), "not a valid recovery phrase");
    EXPECT_THROW(s.restore(""), std::invalid_argument);
    EXPECT_TRUE(holds(walletFile(), kPhraseA));
    EXPECT_EQ(namesIn(storeDir()), std::set<std::string>{"wallet.mnemonic.dpapi"});
}

TEST_F(WalletStoreTest, WipeRemovesEveryWalletFileInBothFolders)
{
    writeProtected(walletFile(), kPhraseA);
    writeRaw(storeDir() / "wallet.mnemonic.dpapi.replaced-1600000000", Bytes(30, 1));
    writeRaw(storeDir() / "wallet.mnemonic.dpapi.tmp.12", Bytes(30, 2));
    writeProtected(legacyFile(), kPhraseB);
    writeRaw(legacyDir() / "wallet.mnemonic.dpapi.tmp.3", Bytes(5, 3));
    // These two must survive the wipe: a file that is not a wallet file, and a folder whose name
    // merely begins like one.
    writeRaw(storeDir() / "preferences.json", bytesOf("{}"));
    fs::create_directories(storeDir() / "wallet.mnemonic.dpapi.d");

    auto s = store();
    s.wipe();
    EXPECT_EQ(namesIn(storeDir()), (std::set<std::string>{"preferences.json", "wallet.mnemonic.dpapi.d"}));
    EXPECT_TRUE(namesIn(legacyDir()).empty());
    // Three files in the store folder (current, set aside, temporary) and two in the legacy
    // folder.
    EXPECT_EQ(_files.zeroFilled.size(), 5u);
    EXPECT_EQ(_files.zeroFilled, _files.removed); // each one zero-filled before it went
    EXPECT_FALSE(s.load());
}

TEST_F(WalletStoreTest, FailedProtectionLosesNothing)
{
    writeProtected(walletFile(), kPhraseA);
    const Bytes old = readRaw(walletFile());
    _protector.failProtect = true;
    auto s = store();
    try {
        s.create();
        FAIL() << "create did not fail";
    } catch (const WalletStoreCorruptError &) {
        FAIL() << "a protection failure is not a corrupt store";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "CryptProtectData failed");
    }
    // The set-aside copy exists although protection failed, and the wallet file is still in place
    // with the same bytes. The old wallet is thus copied, not moved away, before its successor is
    // ready.
    EXPECT_EQ(readRaw(storeDir() / "wallet.mnemonic.dpapi.replaced-1700000000"), old);
    EXPECT_EQ(readRaw(walletFile()), old);
    EXPECT_THROW(s.restore(kPhraseB), std::runtime_error);
    _protector.failProtect = false;
    // With the protector working again the old wallet loads as if nothing had happened.
    EXPECT_TRUE(isPhrase(s.load(), kPhraseA));
    for (const auto &name : namesIn(storeDir()))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(WalletStoreTest, RefusedOrMeaninglessFilesAreCorrupt)
{
    const std::string refused = "WalletStoreCorruptError: CryptUnprotectData failed - blob is corrupt, wrapped "
                                "with other entropy, or belongs to a different Windows user";
    // One exception type covers two failures: the protector refuses the blob, or opens it to
    // something that is not a phrase. The second check also applies to the older form. The "not
    // text" case passes its length of 5 because the zero byte in the middle would otherwise end
    // the string after two bytes.
    const std::string notAPhrase = "WalletStoreCorruptError: decrypted data is not a valid recovery phrase";
    struct Case {
        const char *name;
        std::function<void()> arrange;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"damaged blob",
         [&] {
             writeProtected(walletFile(), kPhraseA);
             Bytes blob = readRaw(walletFile());
             // Flips a single bit in the middle and keeps the size, so only the content can give
             // the damage away.
             blob[blob.size() / 2] ^= 0x40;
             writeRaw(walletFile(), blob);
         },
         refused},
        {"empty file", [&] { writeRaw(walletFile(), {}); }, refused},
        {"other entropy", [&] { writeProtected(walletFile(), kPhraseA, bytesOf("lumen-qx/keyset/r5")); }, refused},
        {"not a phrase", [&] { writeProtected(walletFile(), "abandon abandon abandon"); }, notAPhrase},
        {"not text", [&] { writeProtected(walletFile(), std::string("\xff\xfe\x00zz", 5)); }, notAPhrase},
        {"older form, not a phrase", [&] { writeProtected(walletFile(), "hello", std::nullopt); }, notAPhrase},
        {"legacy file damaged", [&] { writeRaw(legacyFile(), Bytes(60, 9)); }, refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are emptied because a wallet file left from an earlier case would win over
        // the damaged legacy file.
        fs::remove_all(storeDir());
        fs::remove_all(legacyDir());
        c.arrange();
        const auto before = namesIn(storeDir());
        EXPECT_THROW(store().load(), WalletStoreCorruptError);
        // A second load must fail with the same cause, so the first one may not have altered
        // anything.
        EXPECT_EQ(messageOf([&] { store().load(); }), c.message);
        EXPECT_EQ(namesIn(storeDir()), before); // nothing rewritten, nothing removed
    }
}

#ifndef _WIN32
TEST_F(WalletStoreTest, AnotherUsersWalletIsCorrupt)
{
    // A second key file gives a second protection key, which plays the other user. writeRaw is
    // used because writeProtected would wrap the phrase with the fixture's own key.
    KeyFileProtector otherUser(_root / "other" / kProtectionKeyFileName);
    fs::create_directories(storeDir());
    writeRaw(walletFile(), *otherUser.protect(bytesOf(kPhraseA), kEntropy));
    EXPECT_THROW(store().load(), WalletStoreCorruptError);
}
#endif

TEST_F(WalletStoreTest, AWalletFileThatCannotBeReadIsNotCorrupt)
{
    // A folder in the wallet file's place can be seen but not read, even by root.
    fs::create_directories(walletFile());
    try {
        store().load();
        FAIL() << "load did not fail";
    } catch (const WalletStoreCorruptError &) {
        FAIL() << "an unreadable file must not read as corrupt";
    } catch (const fs::filesystem_error &error) {
        // The error has to name the wallet file, so the message can tell the user which path was
        // unreadable.
        EXPECT_EQ(error.path1(), walletFile());
    }
}

TEST_F(WalletStoreTest, RenamesAndDeletesAreRetried)
{
    using namespace std::chrono_literals;
    struct Case {
        const char *name;
        int renameFailures;
        int removeFailures;
        bool succeeds;
        // Total tries, the first included: three failures and a success make 4, and an operation
        // that never succeeds stops at 10.
        int attempts;
    };
    const std::vector<Case> cases = {
        {"rename fails three times, then succeeds", 3, 0, true, 4},
        {"rename never succeeds", -1, 0, false, 10},
        {"delete fails twice, then succeeds", 0, 2, true, 3},
        {"delete never succeeds", 0, -1, false, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(storeDir());
        writeProtected(walletFile(), kPhraseA);
        // A new object for each case, so that attempts start at 0 and no scripted failure carries
        // over.
        RecordingFileSystem files;
        files.renameFailures = c.renameFailures;
        files.removeFailures = c.removeFailures;
        _pauses.clear();
        auto s = store(&files);
        // Failing renames are tested through restore() and failing deletes through wipe(). There
        // is one wallet file to wipe, so the delete attempts all concern the same path.
        const auto act = [&] {
            if (c.renameFailures != 0)
                s.restore(kPhraseB);
            else
                s.wipe();
        };
        if (c.succeeds)
            EXPECT_NO_THROW(act());
        else
            EXPECT_THROW(act(), fs::filesystem_error);
        EXPECT_EQ(c.renameFailures != 0 ? files.renameAttempts : files.removeAttempts, c.attempts);
        // Pauses lie only between attempts: 4 attempts make 3 pauses of 100 ms, and 10 make 9,
        // with none after the last failure.
        EXPECT_EQ(_pauses, std::vector<std::chrono::milliseconds>(static_cast<std::size_t>(c.attempts - 1), 100ms));
        // Reads back through the fixture's working file system. A restore whose rename never
        // succeeded must leave the earlier phrase loadable.
        if (c.renameFailures != 0)
            EXPECT_TRUE(isPhrase(store().load(), c.succeeds ? kPhraseB : kPhraseA));
        else if (c.succeeds)
            EXPECT_FALSE(store().load());
        else // zero-filled before the delete failed: gone as the user asked, never half there
            EXPECT_THROW(store().load(), WalletStoreCorruptError);
    }
}

TEST_F(WalletStoreTest, OtherErrorsAreNotRetried)
{
    writeProtected(walletFile(), kPhraseA);
    RecordingFileSystem files;
    files.renameLogicError = true;
    auto s = store(&files);
    EXPECT_THROW(s.restore(kPhraseB), std::logic_error);
    // One attempt and no pause: the error goes straight to the caller.
    EXPECT_EQ(files.renameAttempts, 1);
    EXPECT_TRUE(_pauses.empty());
}

TEST_F(WalletStoreTest, AFailedMigrationStillLoadsAndIsTriedAgain)
{
    writeProtected(legacyFile(), kPhraseA);
    _protector.failProtect = true;
    // The phrase is returned even though it cannot be wrapped for the store folder. The legacy
    // file has to stay, since it is still the only copy.
    EXPECT_TRUE(isPhrase(store().load(), kPhraseA));
    EXPECT_TRUE(holds(legacyFile(), kPhraseA));
    EXPECT_FALSE(fs::exists(walletFile()));

    // Nothing needs resetting by hand; the next load that can protect the phrase finishes the
    // move.
    _protector.failProtect = false;
    EXPECT_TRUE(isPhrase(store().load(), kPhraseA));
    EXPECT_TRUE(holds(walletFile(), kPhraseA));
    EXPECT_FALSE(fs::exists(legacyFile()));
}

namespace {

// Thrown where the process "dies"; nothing in the store catches it.
struct ProcessDied {};

// Dies at the n-th change of the file system; a write that dies leaves half
// of its bytes behind, unflushed.
class DyingFileSystem : public FileSystem {
public:
    // Changes are counted from 1. A number above what the operation needs lets it run to its end
    // with died still false.
    explicit DyingFileSystem(int dieAt) : _dieAt(dieAt) {}
    bool died = false;

    void writeDurably(const fs::path &path, const Bytes &bytes) override
    {
        // A half-written file is survivable only if it is not the sole copy under the wallet's own
        // name, so this catches a store that writes in place.
        if (_dies()) {
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size() / 2));
            throw ProcessDied{};
        }
        FileSystem::writeDurably(path, bytes);
    }
    void zeroFill(const fs::path &path) override
    {
        // Dies before the overwrite starts, so the disk shows the result of the earlier changes
        // only. Rename, remove and createDirectories do the same.
        if (_dies())
            throw ProcessDied{};
        FileSystem::zeroFill(path);
    }
    void rename(const fs::path &from, const fs::path &to) override
    {
        if (_dies())
            throw ProcessDied{};
        FileSystem::rename(from, to);
    }
    void remove(const fs::path &path) override
    {
        if (_dies())
            throw ProcessDied{};
        FileSystem::remove(path);
    }
    void createDirectories(const fs::path &folder) override
    {
        // Counts even when the folder already exists, unlike RecordingFileSystem, which only adds
        // one dying point where nothing changes.
        if (_dies())
            throw ProcessDied{};
        FileSystem::createDirectories(folder);
    }

private:
    bool _dies()
    {
        // Matches one count exactly, so the death happens once; a change asked for afterwards
        // would go through.
        if (++_changes != _dieAt)
            return false;
        died = true;
        return true;
    }

    int _dieAt;
    int _changes = 0;
};

} // namespace

TEST_F(WalletStoreTest, ACrashAtAnyStepLeavesALoadableWallet)
{
    struct Scenario {
        const char *name;
        std::function<void()> arrange;
        std::function<void(DpapiWalletStore &)> act;
        // For a restore both phrases are fine, since the crash may fall before or after the new
        // file takes its place. The other scenarios have a single phrase, so losing or changing it
        // is a failure.
        std::vector<const std::string *> acceptable; // phrases a later load may return
    };
    const std::vector<Scenario> scenarios = {
        {"restore over an existing wallet", [&] { writeProtected(walletFile(), kPhraseA); },
         [&](DpapiWalletStore &s) { s.restore(kPhraseB); }, {&kPhraseA, &kPhraseB}},
        {"rewrap of the older form", [&] { writeProtected(walletFile(), kPhraseA, std::nullopt); },
         [&](DpapiWalletStore &s) { s.load(); }, {&kPhraseA}},
        {"migration from the legacy folder", [&] { writeProtected(legacyFile(), kPhraseA); },
         [&](DpapiWalletStore &s) { s.load(); }, {&kPhraseA}},
        {"load with a stale temporary file",
         [&] {
             writeProtected(walletFile(), kPhraseA);
             writeRaw(storeDir() / "wallet.mnemonic.dpapi.tmp.1", Bytes(50, 5));
         },
         [&](DpapiWalletStore &s) { s.load(); }, {&kPhraseA}},
    };
    for (const auto &scenario : scenarios) {
        // There is no fixed upper limit because the number of changes differs between scenarios.
        // If an operation makes 4 changes, the values 1 to 4 each die and 5 runs through, is
        // checked like the rest, and ends the loop.
        for (int dieAt = 1;; ++dieAt) {
            SCOPED_TRACE(std::string(scenario.name) + ", dying at change " + std::to_string(dieAt));
            fs::remove_all(storeDir());
            fs::remove_all(legacyDir());
            scenario.arrange();

            DyingFileSystem dying(dieAt);
            auto s = store(&dying);
            try {
                scenario.act(s);
            } catch (const ProcessDied &) {
            }

            // The next start finds one of the acceptable wallets, and after it
            // nothing is left that a later start would read differently.
            RecordingFileSystem files;
            // This load may itself change the disk, by finishing a migration or shredding a
            // half-written temporary file.
            const auto first = store(&files).load();
            ASSERT_TRUE(first);
            EXPECT_TRUE(std::any_of(scenario.acceptable.begin(), scenario.acceptable.end(),
                                    [&](const std::string *phrase) { return first->mnemonic() == *phrase; }));
            // Reset so that only the second load is counted. It must find nothing to do, which
            // shows that the first one completed the recovery.
            files.changes = 0;
            const auto second = store(&files).load();
            ASSERT_TRUE(second);
            EXPECT_TRUE(second->mnemonic() == first->mnemonic());
            EXPECT_EQ(files.changes, 0);
            for (const auto &name : namesIn(storeDir()))
                EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

            // Tested after the checks, so the undisturbed run is verified as well.
            if (!dying.died)
                break;
        }
    }
}

TEST(WalletStoreFolders, TheDefaultFoldersFollowThePlatformRules)
{
    const fs::path folder = DpapiWalletStore::defaultStoreDir();
    EXPECT_EQ(folder.filename(), "TamselPC");
    EXPECT_TRUE(folder.is_absolute());
    // These are the real folders of the account running the tests, not temporary ones. The store
    // is therefore only asked for its path; a load, create or wipe here could reach a real wallet.
    DpapiWalletStore s(folder, DpapiWalletStore::legacyRoamingDir());
    EXPECT_EQ(s.walletFile(), folder / "wallet.mnemonic.dpapi");
}
