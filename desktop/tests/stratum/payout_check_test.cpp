/*
 * Checks checkCoinbase against whole coinbase transactions, both accepted and refused. coinbase()
 * joins the test server's two halves around a fixed extranonce, so the bytes have the form that
 * pool and miner build together, and the output list of a case decides the verdict.
 * expectRefused() compares the problem text and requires that a refusal reports no height, txid or
 * payment.
 */
#include "mining/stratum/payout_check.h"

#include "mining/work_check.h"
#include "stratum_test_server.h"
#include "wallet/tx.h"

#include <gtest/gtest.h>

namespace tamsel::stratum {
namespace {

using testing::CoinbaseHalves;
using testing::TestOutput;

const Bytes kWallet{0x00, 0x14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
const Bytes kOther{0x00, 0x14, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
const Bytes kCommitment{0x6a, 0x24, 0xaa, 0x21, 0xa9, 0xed};
const Bytes kExtranonce{0xf8, 0x00, 0x00, 0x01, 0x0a, 0x0b, 0x0c, 0x0d};

Bytes coinbase(std::int64_t height, const std::vector<TestOutput> &outputs)
{
    // The size given here must equal the bytes inserted below, because it is written into the
    // script length; for height 1234 that is 3 + 8 = 11.
    const CoinbaseHalves halves = testing::coinbaseHalves(height, outputs, kExtranonce.size());
    Bytes bytes = halves.coinb1;
    bytes.insert(bytes.end(), kExtranonce.begin(), kExtranonce.end());
    bytes.insert(bytes.end(), halves.coinb2.begin(), halves.coinb2.end());
    return bytes;
}

void expectRefused(const CoinbaseCheck &check, const std::string &problem)
{
    EXPECT_EQ(check.problem, problem);
    EXPECT_EQ(check.height, 0);
    EXPECT_EQ(check.txid, "");
    EXPECT_EQ(check.paid, 0);
}

TEST(CheckCoinbase, AcceptsFullPaymentWithAZeroValueCommitment)
{
    const Bytes tx = coinbase(1234, {{5'000'000'000, kWallet}, {0, kCommitment}});
    const CoinbaseCheck check = checkCoinbase(tx, kWallet);
    EXPECT_TRUE(check.isAcceptable());
    EXPECT_EQ(check.height, 1234);
    EXPECT_EQ(check.paid, 5'000'000'000);
    EXPECT_EQ(check.txid, mining::coinbaseTxid(wallet::bytesToHex(tx)));
    EXPECT_EQ(check.txid, detail::_txidDisplay(tx));
    EXPECT_EQ(check.txid.size(), 64u);
}

TEST(CheckCoinbase, SumsEveryOutputToTheWallet)
{
    EXPECT_EQ(checkCoinbase(coinbase(5, {{3, kWallet}, {4, kWallet}}), kWallet).paid, 7);
}

TEST(CheckCoinbase, RefusesWhatDoesNotPayThisWalletInFull)
{
    expectRefused(checkCoinbase(coinbase(7, {{4'999'999'999, kWallet}, {0, kCommitment}, {1, kOther}}), kWallet),
                  "coinbase pays 1 sat to another script");
    expectRefused(checkCoinbase(coinbase(7, {{0, kOther}, {0, kCommitment}}), kWallet),
                  "coinbase does not pay this wallet");
    // With nothing paid to the wallet, the missing payment is the reason given, not the 50 sat
    // that went elsewhere.
    expectRefused(checkCoinbase(coinbase(7, {{50, kOther}}), kWallet), "coinbase does not pay this wallet");
    // Foreign outputs that would wrap a 64-bit total to zero are still counted.
    const std::int64_t quarter = std::int64_t{1} << 62;
    // Each 2^62 fits a signed 64-bit value, but four make 2^64 = 18446744073709551616, so the
    // total in the message needs more than 64 bits.
    expectRefused(checkCoinbase(coinbase(7, {{1, kWallet}, {quarter, kOther}, {quarter, kOther}, {quarter, kOther},
                                             {quarter, kOther}}),
                                kWallet),
                  "coinbase pays 18446744073709551616 sat to another script");
}

TEST(CheckCoinbase, PassesTheReadersReasons)
{
    expectRefused(checkCoinbase({}, kWallet), "no coinbase");
    Bytes tx = coinbase(7, {{50, kWallet}});
    tx.push_back(0x00);
    expectRefused(checkCoinbase(tx, kWallet), "trailing bytes after the coinbase");
    // Ten bytes take off the extra zero, the 4 lock time bytes and the last 5 bytes of the output
    // script, so the cut falls inside an output.
    tx.resize(tx.size() - 10);
    expectRefused(checkCoinbase(tx, kWallet), "coinbase truncated");
    std::vector<TestOutput> seventeen(17, TestOutput{1, kWallet});
    expectRefused(checkCoinbase(coinbase(7, seventeen), kWallet), "coinbase has 17 outputs");
}

} // namespace
} // namespace tamsel::stratum
