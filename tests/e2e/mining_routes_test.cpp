// The application's miner on each of its routes against a fresh devnet: on
// the pool, falling back to the API server when the pool cannot be reached,
// and refusing server work that does not pay this wallet.
#include "support/app_session.h"

#include "chain/params.h"
#include "mining/block_history.h"
#include "mining/controller.h"
#include "ui/shell.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>

namespace tamsel::e2e {
namespace {

using MiningRoutes = AppSession;

// A worker that has said it ended is gone from the system's list of threads
// a moment later.
constexpr std::chrono::milliseconds kThreadExitGrace = 1s;

// A loopback port that nothing listens on.
quint16 closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

std::string engineError(mining::MinerController &controller)
{
    return controller.stats() ? controller.stats()->error.value_or("no engine error") : "no statistics";
}

// Every block the miner recorded is a coinbase coin of the wallet on the
// chain, paying the whole block reward.
void expectRecordedBlocksPayInFull(const std::vector<mining::BlockRecord> &records, const AddressReport &chain)
{
    ASSERT_FALSE(records.empty());
    for (const mining::BlockRecord &record : records) {
        const auto coin = std::find_if(chain.coins.begin(), chain.coins.end(),
                                       [&](const ChainCoin &c) { return c.txid == record.txid; });
        ASSERT_NE(coin, chain.coins.end()) << "block " << record.height << " does not pay the wallet";
        EXPECT_TRUE(coin->coinbase);
        EXPECT_EQ(coin->height, record.height);
        EXPECT_EQ(coin->valueSat, devnet::kBlockSubsidySat);
        EXPECT_EQ(record.value, devnet::kBlockSubsidySat);
    }
}

TEST_F(MiningRoutes, OnThePoolSharesAreAcceptedAndAFoundBlockPaysTheWallet)
{
    startApp({mining::MiningTarget::pool, std::nullopt});
    const QString address = createWallet();
    startMining();
    EXPECT_EQ(textOf("mineMode"), QStringLiteral("Mining to the public pool (") + devnet.poolAddress() + ")");
    ASSERT_TRUE(waitFor(
        [&] {
            return minedBlockRows("minePage") >= 1 && controller().stats() && controller().stats()->accepted >= 1;
        },
        kMiningWait))
        << engineError(controller());
    const QRegularExpressionMatch shares =
        QRegularExpression(QStringLiteral("^Shares: (\\d+) accepted / (\\d+) rejected$")).match(textOf("sharesLine"));
    ASSERT_TRUE(shares.hasMatch()) << textOf("sharesLine").toStdString();
    EXPECT_GE(shares.captured(1).toInt(), 1);
    EXPECT_GE(hashingThreads(), 1);

    // Closing the window while mining asks first; keeping on mining keeps
    // the window, quitting stops the miner and ends its threads before the
    // window may close.
    const CloseOutcome kept = requestClose(QStringLiteral("Keep mining"));
    EXPECT_TRUE(kept.asked);
    EXPECT_EQ(kept.mayClose, false);
    EXPECT_TRUE(controller().running());
    const CloseOutcome quit = requestClose(QStringLiteral("Quit"));
    EXPECT_TRUE(quit.asked);
    EXPECT_EQ(quit.mayClose, true);
    EXPECT_FALSE(controller().running());
    EXPECT_TRUE(waitFor([] { return hashingThreads() == 0; }, kThreadExitGrace)) << hashingThreads() << " still hash";

    expectRecordedBlocksPayInFull(shell()->history().records(), devnet.report(address.toStdString()));
}

TEST_F(MiningRoutes, AutomaticFallsBackToTheServerWhenThePoolCannotBeReached)
{
    const quint16 port = closedPort();
    ASSERT_NE(port, 0);
    startApp({mining::MiningTarget::automatic, QStringLiteral("127.0.0.1:%1").arg(port)});
    const QString address = createWallet();
    startMining();
    EXPECT_TRUE(controller().fellBack());
    EXPECT_EQ(textOf("mineMode"), QStringLiteral("Mining to this project's server"));
    EXPECT_EQ(textOf("fellBackNote"),
              QStringLiteral("The public pool could not be reached, so this is mining through the server instead."));
    EXPECT_FALSE(controller().lastStartError().has_value());
    ASSERT_TRUE(waitFor([&] { return minedBlockRows("minePage") >= 1; }, kMiningWait)) << engineError(controller());
    stopMining();

    expectRecordedBlocksPayInFull(shell()->history().records(), devnet.report(address.toStdString()));
}

TEST_F(MiningRoutes, ServerWorkPayingAnotherScriptFailsTheEngineWithoutASingleHash)
{
    devnet.fault("work", "foreign_payout");
    startApp({mining::MiningTarget::direct, std::nullopt});
    createWallet();

    // Every snapshot the engine publishes, from its start to its failure.
    double mostHashrate = 0;
    std::uint64_t mostHashes = 0;
    std::int64_t submitted = 0;
    bool refusedFirst = false;
    QObject watching; // ends the watch when the scenario ends
    QObject::connect(&controller(), &mining::MinerController::changed, &watching, [&] {
        const auto &stats = controller().stats();
        if (!stats)
            return;
        mostHashrate = std::max(mostHashrate, stats->hashrate);
        mostHashes = std::max<std::uint64_t>(mostHashes, stats->hashes);
        submitted = std::max(submitted, stats->accepted + stats->rejected);
        refusedFirst = refusedFirst || stats->error.value_or("").starts_with("refused work from the server: ");
    });

    startMining();
    const QString failedPrefix = QStringLiteral("Mining engine: the server is not paying this wallet: ");
    ASSERT_TRUE(waitFor([&] { return textOf("engineError").startsWith(failedPrefix); }, kRefusalWait))
        << engineError(controller());
    EXPECT_TRUE(textOf("engineError").contains(QStringLiteral("another script"))) << textOf("engineError").toStdString();
    EXPECT_EQ(controller().engineState(), mining::EngineState::failed);
    EXPECT_TRUE(refusedFirst);
    EXPECT_EQ(mostHashes, 0u);
    EXPECT_EQ(mostHashrate, 0.0);
    EXPECT_EQ(textOf("hashrateText"), QStringLiteral("0.0 H/s"));
    EXPECT_EQ(submitted, 0);
    EXPECT_EQ(devnet.height(), 0);
    EXPECT_EQ(minedBlockRows("minePage"), 0);
    stopMining();
}

} // namespace
} // namespace tamsel::e2e
