// The devnet's wire formats and proof-of-work arithmetic.
#include "chain/block.h"
#include "chain/coinbase.h"
#include "chain/script.h"
#include "chain/target.h"
#include "chain/transaction.h"
#include "pool/pool_job.h"
#include "pool/share_target.h"
#include "support/chain_fixture.h"

#include "wallet/tx.h"

#include <gtest/gtest.h>

namespace tamsel::devnet {
namespace {

using testing::alice;
using testing::bob;

// Reads the hex as it is written, with the most significant byte first. It must not hold more than
// 32 bytes, as the copy has no limit of its own.
Target targetOfHex(const std::string &hex)
{
    Target t{};
    const Bytes bytes = parseHex(hex).value();
    std::copy(bytes.begin(), bytes.end(), t.begin());
    return t;
}

// Fills up to the 64 digits of a 256-bit number, so only the leading digits need writing: "7fff"
// gets 60 zeros. Longer input would make the subtraction wrap around.
std::string padRight(const std::string &hex)
{
    return hex + std::string(64 - hex.size(), '0');
}

TEST(DevnetTarget, CompactBitsGiveTheTargetTheyName)
{
    struct Case {
        std::uint32_t bits;
        // An empty value means that the bits have to be refused.
        std::optional<std::string> target;
    };
    // The top byte is a length in bytes and the low three are the leading digits. 0x1d00ffff has
    // length 29, so three zero bytes come before 00ffff. A length below 3 drops digits: 0x02123456
    // keeps only 1234. 0x21010000 would be 2 to the power 256, one more than fits.
    const Case cases[] = {
        {0x1d00ffff, padRight("00000000ffff")},
        {0x207fffff, padRight("7fffff")},
        {0x1f03ffff, padRight("0003ffff")},
        {0x03123456, std::string(58, '0') + "123456"},
        {0x02123456, std::string(60, '0') + "1234"},
        {0x04923456, std::nullopt},  // the sign bit names a negative target
        {0x21010000, std::nullopt},  // beyond 256 bits
        {0x1d000000, std::nullopt},  // zero
    };
    for (const Case &c : cases) {
        const auto target = targetFromBits(c.bits);
        // Stops at the first disagreement, because the comparison below reads both values and
        // needs them to be present together.
        ASSERT_EQ(target.has_value(), c.target.has_value()) << std::hex << c.bits;
        if (target) {
            EXPECT_EQ(toHex(*target), *c.target) << std::hex << c.bits;
        }
    }
}

TEST(DevnetTarget, HashIsReadWithItsLastByteMostSignificant)
{
    // A hash is stored in the opposite order to a target: hash[31] is compared with the target's
    // first byte, hash[30] with its second.
    const Target target = targetOfHex(padRight("7fff"));
    Hash256 hash{};
    hash[31] = 0x7f;
    hash[30] = 0xff;
    EXPECT_TRUE(hashMeetsTarget(hash, target)); // equal meets
    hash[29] = 0x01;
    EXPECT_FALSE(hashMeetsTarget(hash, target)); // one above does not
    hash = Hash256{};
    // The value is now 7f, then zeros, then ff at the very end. That is 255 above the first target
    // and below the second. Read from the wrong end it would start with ff and miss both.
    hash[0] = 0xff; // the least significant byte
    hash[31] = 0x7f;
    EXPECT_FALSE(hashMeetsTarget(hash, targetOfHex(padRight("7f"))));
    EXPECT_TRUE(hashMeetsTarget(hash, targetOfHex(padRight("80"))));
}

TEST(DevnetTarget, ShareTargetsMatchWhatStratumMinersCompute)
{
    // The target is the difficulty 1 target divided by the difficulty: 65536 moves ffff down by 16
    // bits, 131072 by one bit more, and 0.5 doubles it to 1fffe. For 1000, ffff / 1000 is
    // 41.88f5c28f... in hex, and the expected value keeps only the first 64 bits, with zeros
    // below.
    const std::pair<double, std::string> cases[] = {
        {1.0, padRight("0000ffff")},
        {65536.0, padRight("00000000ffff")},
        {131072.0, padRight("000000007fff8")},
        {1000.0, padRight("0000004188f5c28f")},
        {0.5, padRight("0001fffe")},
    };
    for (const auto &[difficulty, hex] : cases)
        EXPECT_EQ(toHex(shareTargetForDifficulty(difficulty)), hex) << difficulty;
    // Tiny difficulties saturate instead of wrapping around.
    EXPECT_EQ(toHex(shareTargetForDifficulty(1e-12)).substr(0, 16), "7fffffffffffffff");
}

TEST(DevnetScript, HeightPushesReadBackAndFollowBip34)
{
    // 0 and 1 to 16 have one-byte opcodes, 00 and 51 to 60. From 17 on there is a length byte and
    // then the number, low byte first. A top byte of 80 or more needs a zero after it to stay
    // positive, so 128 becomes 02 80 00 and 255 becomes 02 ff 00.
    const std::pair<std::int64_t, std::string> cases[] = {
        {0, "00"}, {1, "51"}, {16, "60"}, {17, "0111"}, {127, "017f"}, {128, "028000"},
        {255, "02ff00"}, {256, "020001"}, {65535, "03ffff00"}, {8388608, "0400008000"},
    };
    for (const auto &[height, hex] : cases) {
        const Bytes push = heightPush(height);
        EXPECT_EQ(toHex(push), hex) << height;
        Bytes scriptSig = push;
        // The extra byte stands for the rest of a coinbase script: the reader has to stop at the
        // end of the push and ignore what follows.
        scriptSig.push_back(0x00);
        EXPECT_EQ(readHeightPush(scriptSig), height);
    }
    EXPECT_EQ(readHeightPush(Bytes{0x03, 0x01}), std::nullopt); // push longer than the script
    EXPECT_EQ(readHeightPush(Bytes{0x4f, 0x00}), std::nullopt); // OP_1NEGATE is no height
}

TEST(DevnetMerkle, BranchOfTheFirstLeafFoldsIntoTheRoot)
{
    // One leaf needs no branch, and the odd counts reach levels where the last hash has no partner
    // and is paired with itself.
    for (int n = 1; n <= 9; ++n) {
        std::vector<Hash256> leaves;
        for (int i = 0; i < n; ++i) {
            Hash256 leaf{};
            // Every leaf is different, so a wrong or swapped sibling changes the root.
            leaf[0] = static_cast<std::uint8_t>(i + 1);
            leaves.push_back(leaf);
        }
        // The first leaf is on the left at every level, so the running hash is the first argument
        // each time.
        Hash256 running = leaves.front();
        for (const Hash256 &step : merkleBranchOfFirst(leaves))
            running = hashPair(running, step);
        EXPECT_EQ(running, merkleRoot(leaves)) << n << " leaves";
    }
}

TEST(DevnetTransaction, ReadsWhatTheWalletWritesByteForByte)
{
    // The two inputs use different output indexes, which lets the loop below tell them apart. They
    // bring 100,000 sat and the outputs take 99,000.
    const Transaction tx = testing::signedSpend(
        alice(), {{OutPoint{Hash256{{1}}, 3}, 70'000}, {OutPoint{Hash256{{2}}, 0}, 30'000}},
        {TxOut{60'000, testing::scriptOf(bob())}, TxOut{39'000, testing::scriptOf(alice())}});

    wallet::Transaction reference;
    for (const TxIn &in : tx.inputs) {
        wallet::TxIn w;
        w.txid = toDisplayHex(in.prevout.txid);
        w.vout = in.prevout.vout;
        // An input's bytes do not carry the amount it spends, so it is looked up by output index:
        // 3 was the 70,000 sat coin.
        w.value = in.prevout.vout == 3 ? 70'000 : 30'000;
        w.prevScript = testing::scriptOf(alice());
        // The witness stack holds the signature first and the public key second.
        w.signature = in.witness.at(0);
        w.pubkey = in.witness.at(1);
        reference.inputs.push_back(w);
    }
    for (const TxOut &out : tx.outputs)
        reference.outputs.push_back(wallet::TxOut{out.value, out.script});

    EXPECT_EQ(tx.serialize(), reference.serialize());
    EXPECT_EQ(toDisplayHex(tx.txid()), reference.txid());
    EXPECT_EQ(static_cast<std::int64_t>(tx.vsize()), reference.vsize());
    EXPECT_TRUE(tx.hasWitness());
    // The wtxid covers the witness and the txid does not, so equal ids would mean the signatures
    // were left out.
    EXPECT_NE(tx.wtxid(), tx.txid());
    // Both signatures have to go: a transaction with just one signed input still has to be written
    // in the witness form.
    reference.inputs.front().signature.reset();
    reference.inputs.back().signature.reset();
    EXPECT_EQ(Transaction::parse(reference.serialize()).serialize(), reference.serialize()); // no witness form
}

TEST(DevnetTransaction, RefusesBytesThatAreNotOneTransaction)
{
    const Transaction tx = testing::signedSpend(alice(), {{OutPoint{Hash256{{1}}, 0}, 10'000}},
                                                {TxOut{9'000, testing::scriptOf(bob())}});
    const Bytes good = tx.serialize();
    const Bytes base = tx.serializeWithoutWitness();

    Bytes trailing = good;
    trailing.push_back(0x00);
    // Cuts into the lock time, the last field, so everything before it still reads well.
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes badFlag = good;
    // The version fills bytes 0 to 3 and the marker byte 4, so byte 5 is the flag, for which only
    // 1 is known.
    badFlag[5] = 0x02;
    Bytes bareMarker = base; // marker and flag with no witness data behind them
    bareMarker.insert(bareMarker.begin() + 4, {0x00, 0x01});
    // Goes in before the 4-byte lock time as an empty witness stack for the single input. The
    // layout is complete, and only the lack of witness data is wrong.
    bareMarker.insert(bareMarker.end() - 4, 0x00);
    Bytes longForm = base; // input count 1 written as 0xFD 0x01 0x00
    // Accepting the longer spelling would let the same transaction exist as two different byte
    // strings.
    longForm.erase(longForm.begin() + 4);
    longForm.insert(longForm.begin() + 4, {0xFD, 0x01, 0x00});
    Bytes hugeCount = base;
    hugeCount[4] = 0xFE;

    const std::pair<const char *, Bytes> cases[] = {
        {"empty", {}},
        {"trailing byte", trailing},
        {"truncated", truncated},
        {"unknown flag", badFlag},
        {"marker without witness", bareMarker},
        {"non-canonical count", longForm},
        {"count beyond the data", hugeCount},
        {"oversized", Bytes(kMaxTransactionBytes + 1, 0x01)},
    };
    // The exception type matters: a different one, such as an out-of-range error from reading past
    // the end, fails the case.
    for (const auto &[name, bytes] : cases)
        EXPECT_THROW(Transaction::parse(bytes), MalformedTransaction) << name;
}

TEST(DevnetCoinbase, SplitPartsAroundTheExtranonceRebuildTheCoinbase)
{
    CoinbasePlan plan;
    plan.height = 300;
    plan.payouts = {TxOut{50 * kCoin, testing::scriptOf(alice())}};
    plan.witnessCommitment = witnessCommitment({});
    // Eight bytes, as much as the pool's 4-byte extranonce1 and the miner's 4-byte extranonce2
    // together.
    const Bytes extranonce{1, 2, 3, 4, 5, 6, 7, 8};
    const Transaction coinbase = makeCoinbase(plan, extranonce);
    const CoinbaseParts parts = splitCoinbase(plan);

    Bytes joined = parts.prefix;
    append(joined, extranonce);
    append(joined, parts.suffix);
    // Compared with the form without witness, because that is what a miner hashes to get the txid
    // for the merkle root.
    EXPECT_EQ(joined, coinbase.serializeWithoutWitness());
    EXPECT_TRUE(coinbase.isCoinbase());
    // 300 is 0x012c, so the script starts with 02 2c 01.
    EXPECT_EQ(readHeightPush(coinbase.inputs.front().scriptSig), 300);
    EXPECT_EQ(findWitnessCommitment(coinbase), plan.witnessCommitment);
    // The witness commitment comes last and must carry no value, or part of the reward would be
    // lost.
    EXPECT_EQ(coinbase.outputs.back().value, 0);
    // Consensus allows a coinbase script at most 100 bytes, and height, extranonce and anything
    // else in it share that room.
    EXPECT_LE(coinbase.inputs.front().scriptSig.size(), 100u);
}

TEST(DevnetPoolJob, HeaderFromTheMinersPiecesIsTheBlocksHeader)
{
    Chain chain(testing::testParams(), testing::hasher());
    Mempool mempool;
    // The mempool is empty, so the template has no transactions besides the coinbase.
    PoolJob job("7", BlockTemplate::assemble(chain, mempool, testing::scriptOf(alice())));
    const Bytes en1{0xf8, 0, 0, 1};
    // Neither this extranonce nor the nonce reads the same backwards, so a reversed byte order or
    // a swapped pair would change the header.
    const Bytes en2{9, 8, 7, 6};
    const Block block = job.block(en1, en2, 0x12345678);
    // Shares are judged by header() while the chain receives block(). If the two differed, a nonce
    // that passed as a share could be worthless as a block.
    EXPECT_EQ(job.header(en1, en2, 0x12345678), block.header.serialize());

    const nlohmann::json params = job.notifyParams(true);
    ASSERT_EQ(params.size(), 9u);
    // Each 4-byte word of the previous hash is sent reversed.
    const std::string prev = toHex(chain.tipHash());
    const std::string sent = params[1].get<std::string>();
    // A first word of aa bb cc dd has to be sent as dd cc bb aa.
    EXPECT_EQ(sent.substr(0, 8), prev.substr(6, 2) + prev.substr(4, 2) + prev.substr(2, 2) + prev.substr(0, 2));
    EXPECT_EQ(params[5], "20000000");
    EXPECT_EQ(params[6], "207fffff");
    // The two halves must leave exactly the gap that both extranonces fill, in this order.
    EXPECT_EQ(params[2].get<std::string>() + toHex(en1) + toHex(en2) + params[3].get<std::string>(),
              toHex(job.coinbase(en1, en2)));
}

} // namespace
} // namespace tamsel::devnet
