// The wallet store under crashes: each operation that writes the wallet file
// (create, restore, moving a wallet out of the legacy folder, rewrapping an
// older file) runs in a child process that is killed with SIGKILL, first just
// before its 1st step that changes the disk, then before its 2nd, and so on
// until it completes, then at random instants. After every kill a later load
// must find the old wallet or the new one, never none and never a damaged
// one; an old phrase that was replaced must survive in a set-aside file; and
// no temporary file may be left for a later load to read.
//
// SIGKILL leaves what reached the kernel, so this proves the order of the
// steps, not that they reach the disk before a power cut.
#include "child_process.h"
#include "test_phrases.h"

#include "store/durable_file.h"
#include "store/key_file_protector.h"
#include "store/wallet_files.h"
#include "store/wallet_store.h"
#include "wallet/wallet.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

namespace tamsel::reliability {
namespace {

// An operation that has not completed after this many steps is stuck.
constexpr long kMaxSteps = 200;
constexpr int kRandomKills = 8;
// The random instants are reproducible in order, though not in what they hit.
constexpr std::uint32_t kRandomSeed = 20261219;

enum class Operation { create, restore, load };
enum class Before { nothing, wallet, legacyWallet, unwrappedWallet };

struct Scenario {
    const char *name;
    Before before;
    Operation operation;
};

void PrintTo(const Scenario &scenario, std::ostream *out)
{
    *out << scenario.name;
}

// The old wallet, when there is one, always holds test phrase 0; a restore
// stores test phrase 1.
constexpr std::size_t kOldPhrase = 0;
constexpr std::size_t kRestoredPhrase = 1;

const Scenario kScenarios[] = {
    {"FirstCreate", Before::nothing, Operation::create},
    {"CreateOverWallet", Before::wallet, Operation::create},
    {"FirstRestore", Before::nothing, Operation::restore},
    {"RestoreOverWallet", Before::wallet, Operation::restore},
    {"MigrationFromLegacyFolder", Before::legacyWallet, Operation::load},
    {"RewrapOfOlderFile", Before::unwrappedWallet, Operation::load},
};

Bytes entropy()
{
    return Bytes(store::kWalletEntropy.begin(), store::kWalletEntropy.end());
}

class DurabilityTest : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamsel-durability-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        _root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(_root); }

    std::filesystem::path home() const { return _root / "home"; }
    std::filesystem::path storeDir() const { return _root / "data" / "TamselPC"; }
    std::filesystem::path legacyDir() const { return _root / "config" / "TamselPC"; }
    std::filesystem::path keyFile() const { return storeDir() / store::kProtectionKeyFileName; }

    // The folders as they were before the operation.
    void prepare()
    {
        std::filesystem::remove_all(home());
        std::filesystem::remove_all(_root / "data");
        std::filesystem::remove_all(_root / "config");
        std::filesystem::create_directories(home());
        const Scenario &scenario = GetParam();
        if (scenario.before == Before::nothing)
            return;
        std::filesystem::create_directories(storeDir());
        store::KeyFileProtector protector(keyFile());
        const std::string phrase(kTestPhrases[kOldPhrase]);
        const Bytes plain(phrase.begin(), phrase.end());
        const bool unwrapped = scenario.before == Before::unwrappedWallet;
        const auto blob = protector.protect(plain, unwrapped ? std::nullopt : std::optional<Bytes>(entropy()));
        ASSERT_TRUE(blob);
        std::filesystem::path folder = storeDir();
        if (scenario.before == Before::legacyWallet) {
            folder = legacyDir();
            std::filesystem::create_directories(folder);
        }
        store::writeFileDurably(store::walletFileIn(folder), *blob);
    }

    // The operation under test, or a plain load as the next start does it.
    ChildSetup child(std::optional<long> stopAt, bool plainLoad = false) const
    {
        ChildSetup setup;
        setup.program = TAMSEL_DURABILITY_CHILD;
        switch (plainLoad ? Operation::load : GetParam().operation) {
        case Operation::create:
            setup.arguments = {"create"};
            break;
        case Operation::restore:
            setup.arguments = {"restore", std::to_string(kRestoredPhrase)};
            break;
        case Operation::load:
            setup.arguments = {"load"};
            break;
        }
        if (stopAt)
            setup.arguments.insert(setup.arguments.end(), {"--stop-at", std::to_string(*stopAt)});
        setup.environment = {{"HOME", home().string()},
                             {"XDG_DATA_HOME", (_root / "data").string()},
                             {"XDG_CONFIG_HOME", (_root / "config").string()}};
        return setup;
    }

    struct Done {
        long steps = 0;
        std::string address;
    };

    static std::optional<Done> parseDone(const std::string &line)
    {
        std::istringstream in(line);
        std::string word;
        Done done;
        if (!(in >> word >> done.steps >> done.address) || word != "done")
            return std::nullopt;
        return done;
    }

    std::optional<Bytes> openBlob(const std::filesystem::path &file, const std::optional<Bytes> &withEntropy)
    {
        store::KeyFileProtector protector(keyFile());
        return protector.unprotect(store::readFileBytes(file), withEntropy);
    }

    std::vector<std::filesystem::path> walletFilesIn(const std::filesystem::path &folder) const
    {
        std::vector<std::filesystem::path> found;
        if (!std::filesystem::is_directory(folder))
            return found;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            if (store::isWalletFileName(entry.path()))
                found.push_back(entry.path());
        return found;
    }

    // Whether a set-aside file of the store folder holds this phrase.
    bool setAsideHolds(const std::string &phrase)
    {
        const std::string prefix = std::string(store::kWalletFileName) + ".replaced-";
        for (const auto &file : walletFilesIn(storeDir())) {
            if (!file.filename().string().starts_with(prefix))
                continue;
            const auto plain = openBlob(file, entropy());
            if (plain && std::string(plain->begin(), plain->end()) == phrase)
                return true;
        }
        return false;
    }

    // What a later start finds after the child was killed (or completed, with
    // `done` then set). `where` names the kill in failure messages.
    void checkAfter(const std::string &where, const std::optional<Done> &done)
    {
        SCOPED_TRACE(where);
        const Scenario &scenario = GetParam();
        const bool hadWallet = scenario.before != Before::nothing;
        const std::string oldPhrase(kTestPhrases[kOldPhrase]);

        // Each load is a start of a new process, as the application's.
        const auto startAndLoad = [&](const char *which) -> std::optional<std::string> {
            ChildProcess process(child(std::nullopt, /*plainLoad=*/true));
            const ChildEnd end = process.wait();
            if (end.exitCode != 0) {
                ADD_FAILURE() << "the " << which << " load fails (its reason is above)";
                return std::nullopt;
            }
            const auto line = end.output.substr(end.output.find('\n') + 1);
            const auto loaded = parseDone(line);
            if (!loaded)
                ADD_FAILURE() << "unexpected output of the " << which << " load: " << end.output;
            return loaded ? std::optional(loaded->address) : std::nullopt;
        };
        const auto first = startAndLoad("first");
        ASSERT_TRUE(first);
        const bool stored = *first != "none";
        const auto oldAddress = wallet::Wallet::fromMnemonic(oldPhrase).address();
        const auto restoredAddress =
            wallet::Wallet::fromMnemonic(std::string(kTestPhrases[kRestoredPhrase])).address();

        if (hadWallet) {
            ASSERT_TRUE(stored) << "the old wallet is gone";
        }
        if (stored) {
            // The address stands for the phrase it is derived from. A created
            // phrase is random: any wallet but the old one is the new one.
            if (scenario.operation == Operation::restore) {
                EXPECT_TRUE(*first == restoredAddress || (hadWallet && *first == oldAddress))
                    << "the loaded wallet is neither the old nor the restored one";
            }
            if (scenario.operation == Operation::load) {
                EXPECT_EQ(*first, oldAddress) << "the loaded wallet is not the old one";
            }
            if (hadWallet && *first != oldAddress) {
                EXPECT_TRUE(setAsideHolds(oldPhrase)) << "the replaced phrase is in no set-aside file";
            }
        }
        if (done) {
            ASSERT_TRUE(stored) << "a completed operation left no wallet";
            EXPECT_EQ(*first, done->address) << "the wallet the operation returned is not the stored one";
            if (scenario.operation != Operation::load) {
                EXPECT_NE(*first, oldAddress) << "the new wallet was not stored";
            }
        }

        // A second start loads the same wallet, and by then every temporary
        // file beside a wallet file is gone and the wallet is in the current form.
        const auto second = startAndLoad("second");
        ASSERT_TRUE(second);
        EXPECT_EQ(*second, *first) << "a second load gives another wallet";
        if (!stored)
            return;
        for (const auto &folder : {storeDir(), legacyDir()})
            for (const auto &file : walletFilesIn(folder))
                EXPECT_FALSE(store::isTemporaryWalletFileName(file)) << file << " was left behind";
        // A legacy file is read only while there is no wallet file, so one that
        // a kill left beside the wallet file (whole or zero-filled) stays unread.
        const auto walletFile = store::walletFileIn(storeDir());
        ASSERT_TRUE(std::filesystem::exists(walletFile)) << "the wallet is not in the store folder";
        EXPECT_TRUE(openBlob(walletFile, entropy())) << "the wallet file is not in the current form";
    }

    std::filesystem::path _root;
};

TEST_P(DurabilityTest, KilledBeforeEachStepAndAtRandomInstants)
{
    long steps = 0;
    std::chrono::microseconds runTime{0};
    for (long stopAt = 1;; ++stopAt) {
        ASSERT_LT(stopAt, kMaxSteps) << "the operation does not complete";
        ASSERT_NO_FATAL_FAILURE(prepare());
        ChildProcess process(child(stopAt));
        ASSERT_EQ(process.readLine(), "ready");
        const auto started = std::chrono::steady_clock::now();
        const ChildEnd end = process.wait();
        const std::string where = "killed before step " + std::to_string(stopAt);
        if (end.killed) {
            ASSERT_NO_FATAL_FAILURE(checkAfter(where, std::nullopt));
            continue;
        }
        runTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        ASSERT_EQ(end.exitCode, 0);
        const auto done = parseDone(end.output.substr(0, end.output.find('\n')));
        ASSERT_TRUE(done) << "unexpected output: " << end.output;
        EXPECT_LT(done->steps, stopAt);
        ASSERT_NO_FATAL_FAILURE(checkAfter("not killed", done));
        steps = done->steps;
        break;
    }
    ASSERT_GT(steps, 0) << "the operation changed nothing on disk";
    std::cout << GetParam().name << ": " << steps << " steps, killed before each\n";

    std::mt19937 random(kRandomSeed);
    std::uniform_int_distribution<long> instant(0, runTime.count());
    int completed = 0;
    for (int kill = 0; kill < kRandomKills; ++kill) {
        ASSERT_NO_FATAL_FAILURE(prepare());
        ChildProcess process(child(std::nullopt));
        ASSERT_EQ(process.readLine(), "ready");
        const std::chrono::microseconds after{instant(random)};
        std::this_thread::sleep_for(after);
        process.kill();
        const ChildEnd end = process.wait();
        const std::string where = "killed " + std::to_string(after.count()) + " us after it started";
        if (end.killed) {
            ASSERT_NO_FATAL_FAILURE(checkAfter(where, std::nullopt));
            continue;
        }
        ASSERT_EQ(end.exitCode, 0);
        ++completed;
        ASSERT_NO_FATAL_FAILURE(checkAfter(where + ", after it completed", parseDone(end.output)));
    }
    std::cout << GetParam().name << ": " << kRandomKills - completed << " of " << kRandomKills
              << " random kills hit a running operation\n";
}

INSTANTIATE_TEST_SUITE_P(WalletStore, DurabilityTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

} // namespace
} // namespace tamsel::reliability
