// A new user's whole journey on a fresh devnet: a wallet from onboarding, a
// block mined through the API server, its coin maturing and becoming
// spendable, and a payment sent from it through the Send page.
#include "support/app_session.h"

#include "mining/controller.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tamsel::e2e {
namespace {

constexpr std::int64_t kPaymentSat = 150'000'000; // 1.5 TMSL
constexpr int kMaturity = 100;
constexpr int kBlockRowsShown = 10;

using WalletJourney = AppSession;

TEST_F(WalletJourney, AMinedCoinMaturesAndPaysExactlyWhatTheSendPageShowed)
{
    startApp();
    const QString address = createWallet();
    ASSERT_TRUE(address.startsWith(QStringLiteral("snk1"))) << address.toStdString();

    // Mining through the API server is the user's own choice in Settings.
    openTab("settingsTab");
    press("targetDirect");
    startMining();
    EXPECT_EQ(textOf("mineMode"), QStringLiteral("Mining to this project's server"));
    ASSERT_TRUE(waitFor([&] { return minedBlockRows("minePage") >= 1; }, kMiningWait))
        << controller().stats().value_or(mining::MiningStats{}).error.value_or("no engine error");
    stopMining();

    // Whatever the miner found is on the chain, paid to this wallet, maturing.
    const AddressReport mined = devnet.report(address.toStdString());
    ASSERT_FALSE(mined.coins.empty());
    for (const ChainCoin &coin : mined.coins)
        EXPECT_TRUE(coin.coinbase) << coin.txid;
    refreshWalletAt(devnet.height());
    EXPECT_EQ(amountOf("maturingAmount"), mined.confirmedSat);
    EXPECT_EQ(amountOf("spendableAmount"), 0);
    EXPECT_TRUE(textOf("unlockLine").startsWith(
        QStringLiteral("Mined coins unlock after 100 confirmations \u2014 next in about ")));
    EXPECT_EQ(minedBlockRows("walletPage"), std::min<int>(kBlockRowsShown, int(mined.coins.size())));

    // A hundred blocks later the coin is spendable.
    refreshWalletAt(devnet.mine(kMaturity));
    EXPECT_EQ(amountOf("spendableAmount"), mined.confirmedSat);
    EXPECT_EQ(amountOf("maturingAmount"), 0);
    const std::int64_t totalBefore = amountOf("totalAmount");
    EXPECT_EQ(totalBefore, mined.confirmedSat);

    const std::string payee = freshAddress();
    press("sendButton");
    type("recipientField", QString::fromStdString(payee));
    type("amountField", QStringLiteral("1.5"));
    press("reviewButton");
    ASSERT_TRUE(shown("reviewView"));
    EXPECT_EQ(textOf("reviewAmount"), QStringLiteral("Amount: 1.5 TMSL"));
    const std::int64_t fee = amountOf("reviewFee", QStringLiteral("Network fee: "));
    EXPECT_GT(fee, 0);
    EXPECT_EQ(amountOf("reviewTotal", QStringLiteral("Total: ")), kPaymentSat + fee);

    press("confirmButton");
    ASSERT_TRUE(shown("sentView")) << "the payment did not reach the sent view";
    const QString txid = textOf("txidText");
    EXPECT_FALSE(shown("differentIdWarning", std::chrono::milliseconds(0)));
    const std::vector<std::string> waiting = devnet.mempool();
    EXPECT_NE(std::find(waiting.begin(), waiting.end(), txid.toStdString()), waiting.end()) << txid.toStdString();
    press("doneButton");

    // After the next block the payee holds exactly the payment, and the
    // wallet is short of it by the payment and the fee the page showed.
    const std::int64_t next = devnet.mine(1);
    const AddressReport paid = devnet.report(payee);
    EXPECT_EQ(paid.confirmedSat, kPaymentSat);
    ASSERT_EQ(paid.coins.size(), 1u);
    EXPECT_EQ(paid.coins.front().txid, txid.toStdString());
    EXPECT_EQ(paid.coins.front().height, next);

    refreshWalletAt(next);
    EXPECT_EQ(amountOf("totalAmount"), totalBefore - kPaymentSat - fee);
    EXPECT_EQ(amountOf("spendableAmount"), totalBefore - kPaymentSat - fee);
    EXPECT_EQ(devnet.report(address.toStdString()).confirmedSat, totalBefore - kPaymentSat - fee);
}

} // namespace
} // namespace tamsel::e2e
