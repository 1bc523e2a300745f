// tamsel-miner as a real process against a fresh devnet: the block it reports
// is on the chain and pays the address it was given.
#include "miner_process.h"
#include "support/devnet_session.h"

#include "chain/params.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace tamsel::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kBlockWait = 90s;
constexpr std::chrono::milliseconds kExitWait = 30s;

TEST(HeadlessMiner, MinesABlockOnTheDevnetToTheAddressItIsGiven)
{
    DevnetSession devnet;
    const std::string address = freshAddress();
    miner::testing::MinerProcess miner;
    miner.start({"--address", QString::fromStdString(address), "--target", "direct", "--server", devnet.apiBase(),
                 "--trust-ca", devnet.caFile(), "--cpu", "10"});
    ASSERT_TRUE(miner.waitForOutput("block found: ", kBlockWait)) << miner.output() << miner.errors();
    // An interrupt has to end the miner in an orderly way: exit code 0 is expected below, not
    // death by the signal.
    miner.signal(SIGINT);
    ASSERT_TRUE(miner.waitForExit(kExitWait)) << miner.output();
    EXPECT_EQ(miner.exitCode(), 0) << miner.errors();

    // Read after the exit, so the output is complete. If several blocks were reported, match()
    // takes the first; capture 1 is its height and capture 2 its txid, and a reward other than 50
    // TMSL does not match at all.
    const QRegularExpressionMatch found =
        QRegularExpression(QStringLiteral("block found: height (\\d+), txid ([0-9a-f]{64}), reward 50 TMSL"))
            .match(QString::fromStdString(miner.output()));
    ASSERT_TRUE(found.hasMatch()) << miner.output();
    const AddressReport report = devnet.report(address);
    // The txid ties the miner's own report to the chain: it must name one of the coins the devnet
    // lists for the address.
    const auto coin = std::find_if(report.coins.begin(), report.coins.end(), [&](const ChainCoin &c) {
        return c.txid == found.captured(2).toStdString();
    });
    // Has to stop the test, since the lines below dereference coin.
    ASSERT_NE(coin, report.coins.end()) << miner.output();
    EXPECT_TRUE(coin->coinbase);
    EXPECT_EQ(coin->height, found.captured(1).toLongLong());
    EXPECT_EQ(coin->valueSat, devnet::kBlockSubsidySat);
}

} // namespace
} // namespace tamsel::e2e
