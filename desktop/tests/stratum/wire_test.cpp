/*
 * Pins the conversion between pool messages and mining bytes: reading mining.notify, assembling
 * the coinbase, merkle root and 80-byte header, turning difficulties into targets, and writing the
 * submit parameters. goodNotify() supplies a valid message that the cases alter before parsing it.
 * Expected headers and targets are mostly written out as bytes, so byte order is tested as well as
 * value.
 */
#include "mining/stratum/wire.h"

#include "wallet/crypto_utils.h"
#include "wallet/tx.h"

#include <gtest/gtest.h>

namespace tamsel::stratum {
namespace {

using nlohmann::json;

Bytes bytesOf(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// A target of the given leading bytes followed by zeros.
Bytes target(std::initializer_list<int> leading)
{
    Bytes out = bytesOf(leading);
    out.resize(32, 0);
    return out;
}

// The list positions are job id, previous hash, the two coinbase halves, merkle branch, version,
// nbits, ntime and the clean flag. The time is in upper case so that a test can see it lowered.
json goodNotify()
{
    return json::array({"job-7", std::string(56, '0') + "aabbccdd", "0100", "ff", json::array({std::string(64, 'a')}),
                        "20000000", "1d00ffff", "66AABB01", true});
}

// One broken message: change spoils a fresh copy of goodNotify(), and message is the exact error
// text expected.
struct NotifyCase {
    const char *name;
    std::function<void(json &)> change;
    std::string message;
};

void PrintTo(const NotifyCase &c, std::ostream *out)
{
    *out << c.name;
}

class FromNotifyRefuses : public ::testing::TestWithParam<NotifyCase> {};

TEST_P(FromNotifyRefuses, WithItsReason)
{
    json params = goodNotify();
    GetParam().change(params);
    try {
        StratumJob::fromNotify(params);
        FAIL() << "accepted " << params.dump();
    } catch (const StratumFormatError &error) {
        EXPECT_EQ(error.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FromNotifyRefuses,
    ::testing::Values(
        NotifyCase{"EightParams", [](json &p) { p.erase(8); }, "mining.notify has 8 params"},
        NotifyCase{"BranchText", [](json &p) { p[4] = "aa"; }, "mining.notify merkle branch is not a list"},
        // The branch is read before the job id and everything after it.
        NotifyCase{"ShortStepFirst",
                   [](json &p) {
                       // Sixty-two digits are 31 bytes. The job id is spoiled too, so an error
                       // about the job id would show that the order of reading had changed.
                       p[4] = json::array({std::string(62, 'a')});
                       p[0] = 5;
                   },
                   "mining.notify merkle branch step is 31 bytes, want 32"},
        NotifyCase{"OddStep", [](json &p) { p[4] = json::array({std::string(63, 'a')}); },
                   "mining.notify merkle branch step is odd-length"},
        NotifyCase{"StepNumber", [](json &p) { p[4] = json::array({1}); },
                   "mining.notify merkle branch step is not a string"},
        NotifyCase{"JobIdNumber", [](json &p) { p[0] = 7; }, "mining.notify job id is not a string"},
        NotifyCase{"PrevHashShort", [](json &p) { p[1] = "aabb"; }, "mining.notify prevhash is 2 bytes, want 32"},
        NotifyCase{"Coinb1NotHex", [](json &p) { p[2] = "zz"; }, "mining.notify coinb1 is not hex"},
        NotifyCase{"Coinb2Odd", [](json &p) { p[3] = "abc"; }, "mining.notify coinb2 is odd-length"},
        NotifyCase{"VersionOdd", [](json &p) { p[5] = "2000000"; }, "mining.notify version is odd-length"},
        NotifyCase{"VersionNotHex", [](json &p) { p[5] = "zz000000"; }, "mining.notify version is not hex"},
        NotifyCase{"VersionShort", [](json &p) { p[5] = "200000"; }, "mining.notify version is 3 bytes, want 4"},
        NotifyCase{"NbitsNull", [](json &p) { p[6] = nullptr; }, "mining.notify nbits is not a string"},
        NotifyCase{"NtimeLong", [](json &p) { p[7] = "0011223344"; }, "mining.notify ntime is 5 bytes, want 4"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FromNotify, KeepsTheJobInLowerCaseAndIgnoresExtraParams)
{
    json params = goodNotify();
    params[1] = std::string(56, '0') + "AABBCCDD";
    params.push_back("extra");
    const StratumJob job = StratumJob::fromNotify(params);
    EXPECT_EQ(job.jobId, "job-7");
    EXPECT_EQ(job.prevHashHex, std::string(56, '0') + "aabbccdd");
    EXPECT_EQ(job.coinb1, bytesOf({0x01, 0x00}));
    EXPECT_EQ(job.coinb2, bytesOf({0xFF}));
    ASSERT_EQ(job.merkleBranch.size(), 1u);
    EXPECT_EQ(job.merkleBranch[0], Bytes(32, 0xAA));
    EXPECT_EQ(job.ntimeHex, "66aabb01");
    EXPECT_EQ(job.nbits(), 0x1d00ffffu);

    params[2] = "";
    params[3] = "";
    params[4] = json::array();
    const StratumJob empty = StratumJob::fromNotify(params);
    EXPECT_TRUE(empty.coinb1.empty());
    EXPECT_TRUE(empty.merkleBranch.empty());
}

TEST(Assembly, CoinbaseMerkleRootAndHeaderLayout)
{
    const StratumJob job = StratumJob::fromNotify(goodNotify());
    const Bytes coinbase = buildCoinbase(job, bytesOf({0xE1, 0xE2}), bytesOf({0x05, 0x06, 0x07}));
    EXPECT_EQ(coinbase, bytesOf({0x01, 0x00, 0xE1, 0xE2, 0x05, 0x06, 0x07, 0xFF}));

    EXPECT_EQ(merkleRoot(coinbase, {}), wallet::sha256d(coinbase));
    // The running hash goes on the left and the step on the right; the 64 joined bytes are then
    // double-hashed.
    Bytes joined = wallet::sha256d(coinbase);
    joined.insert(joined.end(), 32, 0xAA);
    const Bytes root = merkleRoot(coinbase, job.merkleBranch);
    EXPECT_EQ(root, wallet::sha256d(joined));

    const Bytes header = buildHeader(job, root);
    ASSERT_EQ(header.size(), 80u);
    // The version text 20000000 lands with its bytes reversed, as do time and bits below; the root
    // is copied as it is and the nonce stays zero.
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 4), bytesOf({0x00, 0x00, 0x00, 0x20}));
    EXPECT_EQ(Bytes(header.begin() + 4, header.begin() + 32), Bytes(28, 0));
    EXPECT_EQ(Bytes(header.begin() + 32, header.begin() + 36), bytesOf({0xDD, 0xCC, 0xBB, 0xAA}));
    EXPECT_EQ(Bytes(header.begin() + 36, header.begin() + 68), root);
    EXPECT_EQ(Bytes(header.begin() + 68, header.begin() + 72), bytesOf({0x01, 0xBB, 0xAA, 0x66}));
    EXPECT_EQ(Bytes(header.begin() + 72, header.begin() + 76), bytesOf({0xFF, 0xFF, 0x00, 0x1D}));
    EXPECT_EQ(Bytes(header.begin() + 76, header.end()), Bytes(4, 0));
}

TEST(Assembly, PreviousHashWordsAreReversedInPlace)
{
    json params = goodNotify();
    // The marked word stays first in the hash field with only its own bytes turned; reversing all
    // 32 bytes would move it to header offset 32.
    params[1] = "aabbccdd" + std::string(56, '0');
    const Bytes header = buildHeader(StratumJob::fromNotify(params), Bytes(32, 0));
    EXPECT_EQ(Bytes(header.begin() + 4, header.begin() + 8), bytesOf({0xDD, 0xCC, 0xBB, 0xAA}));
}

TEST(Rev4, ReversesWholeWordsAndZeroesAShortTail)
{
    EXPECT_EQ(rev4(bytesOf({1, 2, 3, 4, 5, 6, 7, 8})), bytesOf({4, 3, 2, 1, 8, 7, 6, 5}));
    // The result keeps the input's length: the two bytes after the last whole word come out as
    // zeros and are not copied.
    EXPECT_EQ(rev4(bytesOf({1, 2, 3, 4, 5, 6})), bytesOf({4, 3, 2, 1, 0, 0}));
    EXPECT_TRUE(rev4({}).empty());
}

TEST(Targets, FromDifficultyBits)
{
    // The top byte is an exponent in bytes and the low 23 bits are the mantissa: 0x1d is 29, so
    // 0xffff is shifted left by 8 * (29 - 3) = 208 bits. An exponent below 3 shifts right, so
    // 0x02123456 gives 0x1234 and 0x01003456 gives 0.
    EXPECT_EQ(targetFromNbits(0x1d00ffff), TargetValue::of(0xFFFF, 208));
    EXPECT_EQ(targetFromNbits(0x03123456), TargetValue::of(0x123456));
    EXPECT_EQ(targetFromNbits(0x02123456), TargetValue::of(0x1234));
    EXPECT_EQ(targetFromNbits(0x04923456), TargetValue::of(0x12345600)); // the sign bit is dropped
    EXPECT_EQ(targetFromNbits(0x01003456), TargetValue::of(0));
    EXPECT_EQ(targetToBe32(targetFromNbits(0x1d00ffff)), target({0, 0, 0, 0, 0xFF, 0xFF}));
    // Bits above 2^256 are dropped.
    EXPECT_EQ(targetToBe32(targetFromNbits(0x2200ffff)), target({0xFF}));
    // Exponent 255 shifts the mantissa by 2016 bits, so nothing is left in the low 256 and the
    // target is zero.
    EXPECT_EQ(targetToBe32(targetFromNbits(0xff7fffff)), Bytes(32, 0));
}

struct ShareCase {
    double difficulty;
    Bytes be32;
};

void PrintTo(const ShareCase &c, std::ostream *out)
{
    *out << "difficulty " << c.difficulty;
}

class ShareTargets : public ::testing::TestWithParam<ShareCase> {};

TEST_P(ShareTargets, MatchTheDoublePrecisionFormula)
{
    EXPECT_EQ(targetToBe32(shareTarget(GetParam().difficulty)), GetParam().be32) << GetParam().difficulty;
}

// The first eight target bytes, read as one number, are 65535 * 2^32 / difficulty with the
// fraction dropped. For 1000 that is 65.535 * 2^32, or 0x41 followed by 0x88F5C28F; for 1/65536 it
// would be 0xFFFF000000000000, which exceeds the signed range and is capped.
INSTANTIATE_TEST_SUITE_P(
    Difficulties, ShareTargets,
    ::testing::Values(ShareCase{1, target({0, 0, 0xFF, 0xFF})}, ShareCase{65536, target({0, 0, 0, 0, 0xFF, 0xFF})},
                      ShareCase{131072, target({0, 0, 0, 0, 0x7F, 0xFF, 0x80})},
                      ShareCase{1000, target({0, 0, 0, 0x41, 0x88, 0xF5, 0xC2, 0x8F})},
                      ShareCase{0.5, target({0, 0x01, 0xFF, 0xFE})},
                      // A quotient beyond 64 bits takes the largest signed 64-bit value.
                      ShareCase{1.0 / 65536, target({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}));

TEST(Targets, ExactValuesForPoolDifficulties)
{
    EXPECT_EQ(shareTarget(1), TargetValue::of(0xFFFF, 224));
    // 0xFFFF shifted by 224 and halved 17 times is 0xFFFF shifted by 207, the same number as
    // 0x7FFF8 shifted by 204.
    EXPECT_EQ(shareTarget(131072), TargetValue::of(0x7FFF8, 204));
    EXPECT_EQ(targetToBe32(TargetValue{}), Bytes(32, 0));
}

TEST(SubmitParams, NonceIsLittleEndianHexAndTimeIsTheJobs)
{
    json params = goodNotify();
    params[7] = "5F5E1000";
    const StratumJob job = StratumJob::fromNotify(params);
    // The nonce 0x12345678 is written low byte first as 78563412, while extranonce2 keeps its byte
    // order and its leading zero byte.
    const json submit = submitParams("snk1worker", job, 0x12345678, bytesOf({0x00, 0xAB, 0x0C, 0xFF}));
    EXPECT_EQ(submit, json::array({"snk1worker", "job-7", "00ab0cff", "5f5e1000", "78563412"}));
}

} // namespace
} // namespace tamsel::stratum
