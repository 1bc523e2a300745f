// The shipped tamselyp.dll under Windows: loaded by full path and bound by
// name the way every hashing worker does it, then checked against the known
// answer and the nonce-scan rules.
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Selftest = std::int32_t (*)();
using Hash80 = std::int32_t (*)(const std::uint8_t *, std::uint8_t *);
using Mine = std::uint32_t (*)(const std::uint8_t *, const std::uint8_t *, std::uint32_t,
                               std::uint32_t, std::uint64_t *);

constexpr std::uint32_t kNoNonce = 0xFFFFFFFF;
constexpr std::size_t kHeaderBytes = 80;
constexpr std::size_t kHashBytes = 32;
constexpr std::size_t kNonceOffset = 76;
// The test input 0x00..0x4F carries this nonce in its last four bytes.
constexpr std::uint32_t kTestInputNonce = 0x4F4E4D4C;
constexpr const char *kKnownAnswerHex =
    "add786b16d39ae45fb5a82f586a452c763cc8992f82a16c7c2fb98006bfdbd62";
// Workers that scan at once in the concurrency case.
constexpr int kConcurrentWorkers = 4;
// Tries at finding a header whose nonce-0 hash is the lowest of three.
constexpr int kHeaderSearchLimit = 64;

std::string hex(const Bytes &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

Bytes testInput()
{
    Bytes header(kHeaderBytes);
    for (std::size_t i = 0; i < header.size(); ++i)
        header[i] = static_cast<std::uint8_t>(i);
    return header;
}

Bytes withNonce(Bytes header, std::uint32_t nonce)
{
    for (int i = 0; i < 4; ++i)
        header[kNonceOffset + i] = static_cast<std::uint8_t>(nonce >> (8 * i));
    return header;
}

// The target that a hash meets exactly: its bytes in the other order.
Bytes targetEqualTo(const Bytes &hash)
{
    return Bytes(hash.rbegin(), hash.rend());
}

class TamselypDll : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        path_ = tamsel::wintest::programDirectory() + L"\\tamselyp.dll";
        module_ = LoadLibraryW(path_.c_str());
        ASSERT_NE(module_, nullptr) << "LoadLibraryW failed with error " << GetLastError();
        // Bound in the binding's order; a library without any of them is refused.
        selftest_ = bind<Selftest>("typ_selftest");
        hash80_ = bind<Hash80>("typ_hash80");
        mine_ = bind<Mine>("typ_mine");
    }

    void SetUp() override
    {
        ASSERT_TRUE(module_ && selftest_ && hash80_ && mine_);
    }

    template <typename Function>
    static Function bind(const char *name)
    {
        return reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module_, name)));
    }

    static Bytes hash(const Bytes &header)
    {
        Bytes out(kHashBytes);
        EXPECT_EQ(hash80_(header.data(), out.data()), 0);
        return out;
    }

    struct Scan {
        std::uint32_t nonce;
        std::uint64_t hashes;
    };

    static Scan mine(const Bytes &header, const Bytes &target, std::uint32_t from,
                     std::uint32_t count)
    {
        std::uint64_t hashes = 0xDEADBEEF; // must be overwritten
        std::uint32_t nonce = mine_(header.data(), target.data(), from, count, &hashes);
        return {nonce, hashes};
    }

    static inline std::wstring path_;
    static inline HMODULE module_ = nullptr;
    static inline Selftest selftest_ = nullptr;
    static inline Hash80 hash80_ = nullptr;
    static inline Mine mine_ = nullptr;
};

TEST_F(TamselypDll, LoadsByFullPathAndBindsTheThreeExportsByName)
{
    // The same file loaded again is the same module, as for a second worker.
    HMODULE again = LoadLibraryW(path_.c_str());
    EXPECT_EQ(again, module_);
    FreeLibrary(again);
    EXPECT_EQ(bind<void (*)()>("typ_verify"), nullptr);
}

TEST_F(TamselypDll, SelftestPasses)
{
    EXPECT_EQ(selftest_(), 0);
}

TEST_F(TamselypDll, Hash80GivesTheKnownAnswerAndKeepsTheHeader)
{
    const Bytes input = testInput();
    Bytes header = input;
    EXPECT_EQ(hex(hash(header)), kKnownAnswerHex);
    EXPECT_EQ(header, input);
}

TEST_F(TamselypDll, MineAcceptsAHashEqualToTheTargetAndRefusesOneAbove)
{
    const Bytes input = testInput();
    Bytes target = targetEqualTo(hash(input));

    Scan equal = mine(input, target, kTestInputNonce, 1);
    EXPECT_EQ(equal.nonce, kTestInputNonce);
    EXPECT_EQ(equal.hashes, 1u);

    target.back() -= 1; // one less than the hash
    Scan above = mine(input, target, kTestInputNonce, 1);
    EXPECT_EQ(above.nonce, kNoNonce);
    EXPECT_EQ(above.hashes, 1u);
}

struct ScanCase {
    const char *name;
    std::uint8_t targetFill;
    std::uint32_t from;
    std::uint32_t count;
    std::uint32_t nonce;
    std::uint64_t hashes;
};

void PrintTo(const ScanCase &c, std::ostream *out)
{
    *out << c.name;
}

class TamselypDllScan : public TamselypDll, public testing::WithParamInterface<ScanCase> {};

TEST_P(TamselypDllScan, FindsTheFirstNonceThatMeetsTheTarget)
{
    const ScanCase &c = GetParam();
    const Bytes input = testInput();
    const Bytes target(kHashBytes, c.targetFill);
    Scan scan = mine(input, target, c.from, c.count);
    EXPECT_EQ(scan.nonce, c.nonce);
    EXPECT_EQ(scan.hashes, c.hashes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TamselypDllScan,
    testing::Values(ScanCase{"CountZeroScansNothing", 0xFF, 7, 0, kNoNonce, 0},
                    ScanCase{"EveryHashMeetsTheHighestTarget", 0xFF, 12345, 50, 12345, 1},
                    ScanCase{"NothingMeetsTheZeroTarget", 0x00, 0x4F4E4D4A, 5, kNoNonce, 5},
                    ScanCase{"TheScanWrapsPastTheLastNonce", 0x00, 0xFFFFFFFE, 3, kNoNonce, 3},
                    ScanCase{"AHitOnTheLastNonceReadsAsNone", 0xFF, 0xFFFFFFFF, 4, kNoNonce, 1}),
    [](const testing::TestParamInfo<ScanCase> &info) { return std::string(info.param.name); });

TEST_F(TamselypDll, MineWithoutAHashCounterScansNormally)
{
    const Bytes input = testInput();
    const Bytes target(kHashBytes, 0xFF);
    EXPECT_EQ(mine_(input.data(), target.data(), 99, 10, nullptr), 99u);
}

TEST_F(TamselypDll, MineWritesTheNonceIntoAPrivateCopyOfTheHeader)
{
    const Bytes input = testInput();
    Bytes header = input;
    Scan scan = mine(header, targetEqualTo(hash(withNonce(input, 3))), 0, 8);
    EXPECT_EQ(header, input);
    // Some earlier nonce may meet the target too, never a later one.
    EXPECT_LE(scan.nonce, 3u);
    EXPECT_EQ(scan.hashes, scan.nonce + 1);
}

TEST_F(TamselypDll, MineContinuesAtNonceZeroAfterTheLastNonce)
{
    // A header whose nonce-0 hash is below those of 0xFFFFFFFE and 0xFFFFFFFF,
    // so that only the wrapped third nonce can meet a target equal to it.
    Bytes header = testInput();
    bool found = false;
    for (int attempt = 0; attempt < kHeaderSearchLimit && !found; ++attempt) {
        header[0] = static_cast<std::uint8_t>(attempt);
        auto value = [&](std::uint32_t nonce) { return targetEqualTo(hash(withNonce(header, nonce))); };
        Bytes atZero = value(0);
        found = atZero < value(0xFFFFFFFE) && atZero < value(0xFFFFFFFF);
        if (found) {
            Scan scan = mine(header, atZero, 0xFFFFFFFE, 3);
            EXPECT_EQ(scan.nonce, 0u);
            EXPECT_EQ(scan.hashes, 3u);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(TamselypDll, WorkersOnSeveralThreadsGetTheSameAnswers)
{
    const Bytes input = testInput();
    const Bytes target = targetEqualTo(hash(withNonce(input, 1005)));
    std::array<Scan, kConcurrentWorkers> scans{};
    std::array<int, kConcurrentWorkers> selftests{};
    std::vector<std::thread> workers;
    for (int i = 0; i < kConcurrentWorkers; ++i) {
        workers.emplace_back([&, i] {
            selftests[i] = selftest_();
            scans[i] = mine(input, target, 1000, 8);
        });
    }
    for (std::thread &worker : workers)
        worker.join();

    Scan alone = mine(input, target, 1000, 8);
    EXPECT_LE(alone.nonce, 1005u);
    for (int i = 0; i < kConcurrentWorkers; ++i) {
        EXPECT_EQ(selftests[i], 0) << "worker " << i;
        EXPECT_EQ(scans[i].nonce, alone.nonce) << "worker " << i;
        EXPECT_EQ(scans[i].hashes, alone.hashes) << "worker " << i;
    }
}

} // namespace
