// The shipped library through its three exports, as the application calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hex.h"
#include "tamselyp.h"

namespace {

using typ::testing::countingHeader;
using typ::testing::fromHex;
using typ::testing::kKnownAnswer;
using typ::testing::toHex;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kCountingNonce = 0x4F4E4D4Cu;

using Target = std::array<std::uint8_t, 32>;

// The target equal to a hash: the hash's bytes in reverse order.
Target targetOf(const std::vector<std::uint8_t> &hash)
{
    Target t{};
    std::reverse_copy(hash.begin(), hash.end(), t.begin());
    return t;
}

Target filled(std::uint8_t b)
{
    Target t;
    t.fill(b);
    return t;
}

struct Scan {
    std::uint32_t nonce;
    std::uint64_t hashes;
};

Scan mine(const std::vector<std::uint8_t> &header, const Target &target, std::uint32_t from, std::uint32_t count)
{
    std::uint64_t hashes = 0xDEADBEEF; // overwritten on every call
    const std::uint32_t nonce = typ_mine(header.data(), target.data(), from, count, &hashes);
    return {nonce, hashes};
}

TEST(Exports, Hash80GivesTheKnownAnswer)
{
    const std::vector<std::uint8_t> header = countingHeader();
    std::uint8_t out[32];
    ASSERT_EQ(typ_hash80(header.data(), out), 0);
    EXPECT_EQ(toHex(out, sizeof out), kKnownAnswer);
}

TEST(Exports, SelftestPassesOnACorrectBuild)
{
    EXPECT_EQ(typ_selftest(), 0);
}

TEST(Exports, MineStopsAtTheFirstNonceThatMeetsTheTarget)
{
    const std::vector<std::uint8_t> header = countingHeader();
    const Target known = targetOf(fromHex(kKnownAnswer));
    Target justBelow = known;
    justBelow[31] -= 1;

    const struct {
        const char *what;
        Target target;
        std::uint32_t from, count;
        Scan expected;
    } cases[] = {
        {"all-0xFF target: the first nonce, one hash", filled(0xFF), 7, 100, {7, 1}},
        {"target equal to the hash is met", known, kCountingNonce, 1, {kCountingNonce, 1}},
        {"target one below the hash is not", justBelow, kCountingNonce, 1, {kNone, 1}},
        {"all-zero target: the whole range, no hit", filled(0x00), 10, 4, {kNone, 4}},
        {"count 0 scans nothing", filled(0xFF), 10, 0, {kNone, 0}},
        {"a hit on 0xFFFFFFFF reads as none", filled(0xFF), 0xFFFFFFFFu, 1, {kNone, 1}},
    };
    for (const auto &c : cases) {
        const Scan got = mine(header, c.target, c.from, c.count);
        EXPECT_EQ(got.nonce, c.expected.nonce) << c.what;
        EXPECT_EQ(got.hashes, c.expected.hashes) << c.what;
    }
}

TEST(Exports, MineWrapsAroundAfterTheLastNonce)
{
    // For this header nonce 0 hashes below nonces 0xFFFFFFFE and 0xFFFFFFFF,
    // so with its hash as the target only the third nonce scanned can hit.
    std::vector<std::uint8_t> header(80);
    for (std::size_t i = 0; i < header.size(); ++i)
        header[i] = std::uint8_t(3 * i + 3);
    const Target target = targetOf(fromHex("95842540990889cb216b4befe31ec43e1b1a53b4ea9b88b2668907828ba7e968"));

    const Scan got = mine(header, target, 0xFFFFFFFEu, 3);
    EXPECT_EQ(got.nonce, 0u);
    EXPECT_EQ(got.hashes, 3u);
}

TEST(Exports, MineCountsTheHashesUpToTheHitOnly)
{
    // For this header nonce 1 hashes below nonce 0: with its hash as the
    // target the second nonce hits, and nothing after it counts.
    std::vector<std::uint8_t> header(80);
    for (std::size_t i = 0; i < header.size(); ++i)
        header[i] = std::uint8_t(5 * i);
    const Target target = targetOf(fromHex("48580312fd58468272d8508aeedf2b3b7ec77ea197750a9d30c10fbe0c643f6c"));

    for (const std::uint32_t count : {2u, 3u, 4u}) {
        const Scan got = mine(header, target, 0, count);
        EXPECT_EQ(got.nonce, 1u) << "count " << count;
        EXPECT_EQ(got.hashes, 2u) << "count " << count;
    }
}

TEST(Exports, MineLeavesTheHeaderAloneAndTakesANullCounter)
{
    const std::vector<std::uint8_t> original = countingHeader();
    std::vector<std::uint8_t> header = original;
    const Target known = targetOf(fromHex(kKnownAnswer));
    EXPECT_EQ(typ_mine(header.data(), known.data(), kCountingNonce, 1, nullptr), kCountingNonce);
    EXPECT_EQ(header, original);

    const Target anything = filled(0xFF);
    EXPECT_EQ(typ_mine(header.data(), anything.data(), 1, 2, nullptr), 1u);
    EXPECT_EQ(header, original);
}

#if !defined(_WIN32)
TEST(Exports, TheLibraryExportsExactlyItsThreeFunctions)
{
    const std::string command = std::string("nm -D --defined-only ") + TYP_LIBRARY_FILE;
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, kind, name;
        if (fields >> address >> kind >> name)
            names.insert(name);
    }
    ASSERT_EQ(pclose(pipe), 0) << command;
    EXPECT_EQ(names, (std::set<std::string>{"typ_hash80", "typ_mine", "typ_selftest"}));
}
#endif

} // namespace
