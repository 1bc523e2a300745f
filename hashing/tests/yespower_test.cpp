// yespower 1.0 through every code path this machine can run, against the
// published answers and the checkpoints along the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dispatch.h"
#include "hex.h"
#include "layout.h"
#include "scan.h"
#include "sha256.h"
#include "yespower.h"

namespace typ {
namespace {

using testing::countingHeader;
using testing::fromHex;
using testing::kKnownAnswer;
using testing::toHex;

constexpr std::uint8_t kPers[] = "Sennick/yespower1.0";
constexpr std::size_t kPersLength = sizeof kPers - 1;

YespowerParams withPersonalization(const std::uint8_t *pers, std::size_t length)
{
    YespowerParams p = kCoinParams;
    p.personalization = pers;
    p.personalizationLength = length;
    return p;
}

// Owns a work area for one test.
struct Area {
    WorkArea area;
    Area() { initWorkArea(&area); }
    ~Area() { releaseWorkArea(&area); }
    WorkArea *get() { return &area; }
};

std::string hashHex(const Engine &engine, WorkArea *area, const std::vector<std::uint8_t> &input,
                    const YespowerParams &params)
{
    std::uint8_t out[kHashBytes];
    EXPECT_EQ(yespowerHash(engine, area, input.data(), input.size(), params, out), 0);
    return toHex(out, sizeof out);
}

std::uint32_t word(const std::uint8_t *p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

class EveryPath : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override
    {
        kernel = kernelFor(GetParam());
        if (kernel == nullptr)
            GTEST_SKIP() << "this machine cannot run this code path";
    }
    Engine engine() const { return Engine{kernel, Pages::Normal}; }
    const Kernel *kernel = nullptr;
};

TEST_P(EveryPath, PublishedHashes)
{
    std::vector<std::uint8_t> withNonce1 = countingHeader();
    withNonce1[76] = 1, withNonce1[77] = 0, withNonce1[78] = 0, withNonce1[79] = 0;
    std::vector<std::uint8_t> withDeadBeef = countingHeader();
    withDeadBeef[76] = 0xef, withDeadBeef[77] = 0xbe, withDeadBeef[78] = 0xad, withDeadBeef[79] = 0xde;
    std::vector<std::uint8_t> timesThree(80);
    for (std::size_t i = 0; i < timesThree.size(); ++i)
        timesThree[i] = std::uint8_t(3 * i);
    const std::vector<std::uint8_t> zeros(80, 0);

    static const std::uint8_t kEmpty[1] = {};
    const YespowerParams coin = withPersonalization(kPers, kPersLength);
    const YespowerParams empty = withPersonalization(kEmpty, 0);
    const YespowerParams none = withPersonalization(nullptr, 0);
    const struct {
        const std::vector<std::uint8_t> &input;
        const YespowerParams &params;
        const char *hash;
    } cases[] = {
        {countingHeader(), coin, kKnownAnswer},
        {countingHeader(), empty, "66cdd2fa32fd05c3c2bc8fc44744956c1ab17a929615a4062b7d4cbcf6afca6c"},
        {zeros, coin, "d2d33cf12396db8d2a1b9d4fc4a7d8c84d868c6aaa7e30f9cc7576c36fa1f42f"},
        {zeros, empty, "faef057708b5c524ee3234f0ce9f99bba86dbf1849d0ff75a7b4a7552db2b4d6"},
        {withNonce1, coin, "08a451b6f13ac5e09e655004ed0aab721d558caca2a2f38907ec7f70f397fc9e"},
        {withNonce1, empty, "242fc9c1ff498703b9c25e34984f0642a00e8a4cd2f81de983504fbf6437f487"},
        {withDeadBeef, coin, "69c4c722a71e5a056fcc77e25ac66a8267f66d8a791bc26022c8a82a8d0abc82"},
        {withDeadBeef, empty, "232084f5be233aede3ea09539be06ed1227167801b2fd7f2421397a6d4eaadcc"},
        {timesThree, coin, "133c3f4647defc4991a53dc451239c51f56ec63c9375084ed8864d26d344e628"},
        {timesThree, none, "69e0e895b3df7aeeb837d71fe199e9d34f7ec46ecbca7a2c4308e51857ae9b46"},
    };
    Area area; // one area for all: a reused region must not change any result
    for (const auto &c : cases)
        EXPECT_EQ(hashHex(engine(), area.get(), c.input, c.params), c.hash) << "personalization length "
                                                                             << c.params.personalizationLength;
}

// Runs the stages one by one on the known-answer input and checks what each
// leaves behind: the S-boxes, the pre-expanded block in V[0], Integerify of
// the blocks SMix1 stored, the S-box state, and the final block.
TEST_P(EveryPath, CheckpointsOfTheKnownAnswer)
{
    const std::vector<std::uint8_t> input = countingHeader();
    const RegionLayout layout = regionLayout(2048, 8);
    Area area;
    ASSERT_TRUE(reserveWorkArea(area.get(), layout.need, Pages::Normal));
    std::uint8_t *region = area.get()->aligned;
    std::uint8_t *B = region + layout.b;
    std::uint8_t *V = region + layout.v;
    std::uint8_t *S = region + layout.s;

    std::uint8_t digest[kSha256Bytes];
    sha256(input.data(), input.size(), digest);
    EXPECT_EQ(toHex(digest, sizeof digest), "c56705fea5b110b8dc63688533ced21167e628017387c885423b835a55edd5ef");
    pbkdf2Sha256(digest, sizeof digest, kPers, kPersLength, 1, B, 128);
    EXPECT_EQ(toHex(B, 128), "d8ba7bb22baff2ac1620c486bf8a020e6d2220953e1a48912ed90725b82ae14f"
                             "d1d0464357566f1a1987ad0ea997843ba3dc80d2b0cb0946a2adcbbb0db499d3"
                             "48a5925218d8900fd4252ab72fe8795ddadb8a19006ab8ca9e9f996701cbe2c1"
                             "b1caa218bf740a2f30e7a4dfd3d47ea7349ec5724a5ef0941632e889bd02ddae");
    std::uint8_t message[32];
    std::memcpy(message, B, sizeof message);

    kernel->fillSboxes(B, S);
    EXPECT_EQ(toHex(S, 16), "d8ba7bb23e1a48911987ad0e0db499d3");
    EXPECT_EQ(toHex(S + 32768, 16), "c13a192bb482b5c1da87245c42636b5a");
    EXPECT_EQ(toHex(S + 65536, 16), "ae0ac7e9694ad40926665889d5e9bddb");
    EXPECT_EQ(toHex(S + 98288, 16), "88024f1fbc6dbfd4710cd934535644bb");
    EXPECT_EQ(toHex(B, 128), "2488fc96a8a6d83e5bd17c6c53ae2b8b829c9390e0cb35a972086ebdba2aaa5a"
                             "cea7ba847a744a48bb3b46285e4b3a66421c2417ab094fef847959c75381449a"
                             "f9ef2a30b030ddc56ce28f471c88817767ce542ba2f23d1583f99406836dc525"
                             "752fcf9313d553b52716c2b89b5b9128f7f203e1388626ad98721b73831ac027");

    PwxformState state = initialPwxformState(S);
    kernel->smix1(B, 8, 2048, V, region + layout.xy, &state);
    // V[0] is the pre-expanded block in working order: canonical words 0..3
    // of a sub-block sit in working slots 0, 13, 10 and 7.
    auto canonicalHead = [](const std::uint8_t *subBlock) {
        std::uint8_t out[16];
        for (int k = 0; k < 4; ++k)
            std::memcpy(out + 4 * k, subBlock + 4 * ((13 * k) % 16), 4);
        return toHex(out, sizeof out);
    };
    EXPECT_EQ(canonicalHead(V + 128 * 1), "afa96fb7617eb71b11d3396b8287a1f2");
    EXPECT_EQ(canonicalHead(V + 128 * 7), "2db0c56184d258352aea9ebe2f3030ea");
    // V[i] is X at the start of iteration i; Integerify is its word 240.
    const struct {
        std::size_t i;
        std::uint32_t integer;
    } integers[] = {{2, 0x08f9899c}, {3, 0x23820589}, {4, 0x10dc6d54}, {5, 0x0ad99871}, {2047, 0x91267094}};
    for (const auto &c : integers)
        EXPECT_EQ(word(V + 1024 * c.i + 960), c.integer) << "iteration " << c.i;
    EXPECT_EQ(toHex(B, 16), "b8f1747dcc76325a5350c8c399a12b31");
    EXPECT_EQ(state.w, 56 * kSboxEntryBytes);
    EXPECT_EQ(word(B + 960) & 2047, 1747u) << "first j of SMix2";

    kernel->smix2(B, 8, 2048, smix2Iterations(2048), V, region + layout.xy, &state);
    EXPECT_EQ(toHex(B, 16), "dd72aa58849d08e192973e3bb680d6b8");
    EXPECT_EQ(toHex(B + 960, 64), "7217e174b82a56f790fb46996254e0b4baec63325e147a6e8f7979bf518fc1b7"
                                  "a7e473eacea6b8ee4e5b012f6ca85dee02cd6ba401177bf55d928640340e8eea");
    EXPECT_EQ(state.w, 824 * kSboxEntryBytes);
    EXPECT_EQ(state.s0, S + 2 * kSboxBytes);
    EXPECT_EQ(state.s1, S);
    EXPECT_EQ(state.s2, S + kSboxBytes);

    std::uint8_t out[32];
    hmacSha256(B + 960, 64, message, sizeof message, out);
    EXPECT_EQ(toHex(out, sizeof out), kKnownAnswer);
}

// The scan stops at the first nonce that meets the target and counts up to
// it: for this header nonce 1 hashes below nonce 0.
TEST_P(EveryPath, ScansStopAtTheFirstHitInOrder)
{
    std::vector<std::uint8_t> header(80);
    for (std::size_t i = 0; i < header.size(); ++i)
        header[i] = std::uint8_t(5 * i);
    std::vector<std::uint8_t> target = fromHex("48580312fd58468272d8508aeedf2b3b7ec77ea197750a9d30c10fbe0c643f6c");
    std::reverse(target.begin(), target.end());
    std::uint64_t done = 0;
    EXPECT_EQ(scanNonces(engine(), header.data(), target.data(), 0, 3, &done), 1u);
    EXPECT_EQ(done, 2u);
    const std::vector<std::uint8_t> zero(32, 0);
    EXPECT_EQ(scanNonces(engine(), header.data(), zero.data(), 0xFFFFFFFFu, 3, &done), kNoNonce);
    EXPECT_EQ(done, 3u);
}

INSTANTIATE_TEST_SUITE_P(Paths, EveryPath, ::testing::ValuesIn(kAllPaths),
                         [](const ::testing::TestParamInfo<Path> &info) {
                             switch (info.param) {
                             case Path::Scalar: return std::string("Scalar");
                             case Path::Sse2: return std::string("Sse2");
                             case Path::Avx: return std::string("Avx");
                             case Path::Avx512: return std::string("Avx512");
                             }
                             return std::string("Unknown");
                         });

TEST(YespowerHash, LargePagesGiveTheSameHash)
{
    Area area;
    EXPECT_EQ(hashHex(Engine{&activeKernel(), Pages::Large}, area.get(), countingHeader(), kCoinParams),
              kKnownAnswer);
}

TEST(WorkArea, GrowsOnlyWhenTooSmallAndReleasesToEmpty)
{
    const std::size_t need = regionLayout(2048, 8).need;
    Area area;
    WorkArea *a = area.get();
    EXPECT_EQ(a->base, nullptr);

    releaseWorkArea(a); // releasing an empty area is harmless
    EXPECT_EQ(a->base, nullptr);
    EXPECT_EQ(a->aligned, nullptr);
    EXPECT_EQ(a->alignedSize, 0u);

    ASSERT_TRUE(reserveWorkArea(a, need, Pages::Normal));
    EXPECT_EQ(a->baseSize, need);
    EXPECT_EQ(a->alignedSize, need);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a->aligned) % kRegionAlignment, 0u);
    EXPECT_GE(a->aligned, static_cast<std::uint8_t *>(a->base));
    EXPECT_LT(a->aligned, static_cast<std::uint8_t *>(a->base) + kRegionAlignment);
    std::memset(a->aligned, 0xA5, need); // all of it is writable

    std::uint8_t *const first = a->aligned;
    ASSERT_TRUE(reserveWorkArea(a, need / 2, Pages::Normal));
    EXPECT_EQ(a->aligned, first) << "a larger region is kept";
    EXPECT_EQ(a->alignedSize, need);

    ASSERT_TRUE(reserveWorkArea(a, 2 * need, Pages::Normal));
    EXPECT_EQ(a->alignedSize, 2 * need) << "a smaller region is replaced";
    std::memset(a->aligned, 0x5A, 2 * need);

    releaseWorkArea(a);
    EXPECT_EQ(a->base, nullptr);
    EXPECT_EQ(a->aligned, nullptr);
    EXPECT_EQ(a->baseSize, 0u);
    EXPECT_EQ(a->alignedSize, 0u);
}

TEST(YespowerHash, RefusesInvalidParameters)
{
    const std::uint8_t *pers = kPers;
    const struct {
        const char *what;
        YespowerParams params;
    } cases[] = {
        {"version 0.5", {5, 2048, 8, pers, kPersLength}},
        {"N below 1024", {10, 512, 8, pers, kPersLength}},
        {"N not a power of two", {10, 3000, 8, pers, kPersLength}},
        {"N above 524288", {10, 1048576, 8, pers, kPersLength}},
        {"r below 8", {10, 2048, 7, pers, kPersLength}},
        {"r above 32", {10, 2048, 33, pers, kPersLength}},
        {"null personalization with a length", {10, 2048, 8, nullptr, 3}},
    };
    for (const auto &c : cases) {
        Area area;
        std::uint8_t out[kHashBytes] = {};
        errno = 0;
        const std::vector<std::uint8_t> input = countingHeader();
        EXPECT_EQ(yespowerHash(defaultEngine(), area.get(), input.data(), input.size(), c.params, out), -1)
            << c.what;
        EXPECT_EQ(errno, EINVAL) << c.what;
        EXPECT_EQ(toHex(out, sizeof out), std::string(64, 'f')) << c.what;
        EXPECT_EQ(area.get()->base, nullptr) << c.what << ": nothing is allocated";
    }
}

TEST(YespowerHash, OtherSizesWithinTheLimitsHash)
{
    // Not the coin's sizes, but the hash takes them: each must give a result
    // that differs from the coin's and repeats through a reused area.
    Area area;
    const std::vector<std::uint8_t> input = countingHeader();
    YespowerParams p = kCoinParams;
    p.N = 1024;
    p.r = 16;
    const std::string once = hashHex(defaultEngine(), area.get(), input, p);
    EXPECT_NE(once, kKnownAnswer);
    EXPECT_EQ(hashHex(defaultEngine(), area.get(), input, p), once);
    EXPECT_EQ(hashHex(Engine{kernelFor(Path::Scalar), Pages::Normal}, area.get(), input, p), once);
}

TEST(Target, ComparesTheHashLittleEndianWithTheTargetBigEndian)
{
    std::uint8_t hash[32] = {}, target[32] = {};
    EXPECT_TRUE(meetsTarget(hash, target)) << "equal is met";

    hash[31] = 0x10, target[0] = 0x10;
    EXPECT_TRUE(meetsTarget(hash, target));
    hash[0] = 0x01; // least significant byte of the hash now above the target's
    EXPECT_FALSE(meetsTarget(hash, target));
    target[31] = 0x01;
    EXPECT_TRUE(meetsTarget(hash, target));
    target[1] = 0x01; // a more significant byte decides before the last pair
    hash[0] = 0xFF;
    EXPECT_TRUE(meetsTarget(hash, target));
    hash[31] = 0x11;
    EXPECT_FALSE(meetsTarget(hash, target));
}

} // namespace
} // namespace typ
