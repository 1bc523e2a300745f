// The product's solo mining engine against the devnet: work passes its checks,
// found blocks are accepted and pay the wallet, and refused work is reported.
#include "support/chain_fixture.h"
#include "support/devnet_process.h"
#include "support/https_probe.h"

#include "api/tls_trust.h"
#include "mining/engine.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tamsel::devnet {
namespace {

using namespace testing;
using ::testing::HasSubstr;
using tamsel::testing::run;

constexpr std::chrono::seconds kWaitLimit{20};

// Pumps this thread's event queue until the condition holds or kWaitLimit passes. The condition is
// tested before the clock, so one that already holds succeeds at once, and false means only that
// the time ran out.
template <typename Condition>
bool waitUntil(Condition condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.hasExpired(std::chrono::milliseconds(kWaitLimit).count()))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class DevnetSoloEngine : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the devnet process is gone before its data
    // directory is removed. The probe comes last because it needs the CA file that the devnet
    // announces.
    QTemporaryDir data;
    DevnetProcess devnet{data.path()};
    HttpsProbe probe{devnet.caFile()};

    void SetUp() override { api::TlsTrust::addExtraCaCertificate(devnet.caFile().toStdString()); }

    std::unique_ptr<mining::MiningEngine> engineFor(const std::string &address)
    {
        return std::make_unique<mining::MiningEngine>(address, devnet.api().toString().toStdString(),
                                                      std::string(TAMSEL_HASHLIB_PATH), 1, 1.0);
    }
};

TEST_F(DevnetSoloEngine, FoundBlocksAreAcceptedAndPayTheWallet)
{
    auto engine = engineFor(alice().address());
    std::vector<mining::FoundBlock> found;
    QObject::connect(engine.get(), &mining::MiningEngine::blocks, [&](const mining::FoundBlock &b) { found.push_back(b); });
    run(engine->start());
    ASSERT_TRUE(waitUntil([&] { return !found.empty(); })) << engine->error().value_or("no error");
    // Mining stops before the balance is read: the probe waits in a nested event loop, where
    // further block signals could still add to `found`.
    run(engine->stop());

    QUrl balance = devnet.api();
    balance.setPath("/api/mobile/balance");
    balance.setQuery("address=" + QString::fromStdString(alice().address()));
    const nlohmann::json coins = probe.get(balance).json().at("utxos");
    ASSERT_GE(coins.size(), found.size());
    for (const mining::FoundBlock &block : found) {
        EXPECT_EQ(block.rewardSat, kBlockSubsidySat);
        // Txid and height must match in the same coin; the count check above would also accept
        // coins of other blocks.
        EXPECT_TRUE(std::any_of(coins.begin(), coins.end(), [&](const nlohmann::json &c) {
            return c.at("txid") == block.txid && c.at("height") == block.height;
        })) << block.txid;
    }
}

TEST_F(DevnetSoloEngine, WorkThatPaysAnotherScriptIsRefused)
{
    // The fault is set before the engine starts, so no good work can be fetched and mined first,
    // which would upset the height check at the end.
    ASSERT_EQ(probe.post(controlUrl(devnet.control(), "/fault"), nlohmann::json{{"target", "work"}, {"kind", "foreign_payout"}})
                  .status,
              200);
    auto engine = engineFor(alice().address());
    std::optional<std::string> error;
    QObject::connect(engine.get(), &mining::MiningEngine::stats,
                     [&](const mining::MiningStats &s) { error = s.error; });
    run(engine->start());
    // The refusal may show up in a stats report or in the engine's own error, so either ends the
    // wait; the engine's text is preferred below.
    ASSERT_TRUE(waitUntil([&] { return error.has_value() || engine->error().has_value(); }));
    EXPECT_THAT(engine->error().value_or(error.value_or("")),
                HasSubstr("coinbase pays 1000000 sat to another script"));
    run(engine->stop());
    EXPECT_EQ(probe.get(controlUrl(devnet.control(), "/state")).json().at("height"), 0);
}

} // namespace
} // namespace tamsel::devnet
