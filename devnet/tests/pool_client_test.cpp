// The devnet's pool as the product's own Stratum client sees it: jobs that
// pass the payout check, shares checked by the real hash, and injected faults.
#include "support/chain_fixture.h"
#include "support/devnet_process.h"
#include "support/https_probe.h"

#include "mining/stratum/client.h"
#include "mining/stratum/engine.h"
#include "mining/stratum/payout_check.h"
#include "mining/stratum/wire.h"
#include "mining/work_check.h"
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

// Upper bound for every waitUntil below. A pool that stays silent then fails an assertion instead
// of hanging the run.
constexpr std::chrono::seconds kWaitLimit{10};

// Lets the event loop run until the condition holds or the limit passes.
template <typename Condition>
bool waitUntil(Condition condition)
{
    // The condition is tested before the clock, so one that already holds returns true without
    // running the event loop at all.
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.hasExpired(std::chrono::milliseconds(kWaitLimit).count()))
            return false;
        // Client and engine callbacks are delivered by this thread's event loop, so without this
        // call the condition could never change. Pending events run for at most 20 ms before the
        // condition is looked at again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The copy is bounded by the input alone, so callers must pass no more bytes than a header holds.
// Shorter input leaves zeros at the end.
HeaderBytes toHeader(const Bytes &bytes)
{
    HeaderBytes header{};
    std::copy(bytes.begin(), bytes.end(), header.begin());
    return header;
}

// Same precondition as toHeader: no more than a target's size. The byte order is kept, so callers
// convert to big-endian first.
Target toTarget(const Bytes &bytes)
{
    Target target{};
    std::copy(bytes.begin(), bytes.end(), target.begin());
    return target;
}

class DevnetPoolClient : public ::testing::Test {
protected:
    // Declaration order matters here: the process needs the folder's path and the probe needs the
    // process's certificate file. Destruction runs in reverse, so the process goes before its
    // folder is removed.
    QTemporaryDir data;
    DevnetProcess devnet{data.path()};
    HttpsProbe probe{devnet.caFile()};
    // Taken from the product's own address code, so the payout check compares against what the
    // real miner would expect. An address that code cannot turn into a script throws here.
    const Bytes aliceScript = mining::scriptForAddress(alice().address()).value();

    // Returns only once the pool has accepted the address, because a refusal comes out of run() as
    // an exception. Faults that strike after authorization therefore still leave the caller with a
    // client to inspect.
    std::unique_ptr<stratum::StratumClient> connected(const std::string &address)
    {
        auto client = std::make_unique<stratum::StratumClient>(stratum::PoolEndpoint{"127.0.0.1", devnet.poolPort()});
        run(client->connect(address));
        return client;
    }

    static stratum::StratumJob firstJob(stratum::StratumClient &client)
    {
        // A closed connection also ends the wait, so a dropped client is reported at once rather
        // than after the full limit. The second test then tells a job apart from a close without
        // one.
        if (!waitUntil([&] { return client.lastJob().has_value() || client.isClosed(); }) || !client.lastJob())
            throw std::runtime_error("the pool sent no job");
        return *client.lastJob();
    }

    // Call this before connecting: the fault is armed for one use and the next connection consumes
    // it. A failed ASSERT leaves only this helper, and the test itself runs on.
    void setFault(const char *kind)
    {
        ASSERT_EQ(probe.post(controlUrl(devnet.control(), "/fault"),
                             nlohmann::json{{"target", "pool"}, {"kind", kind}, {"times", 1}})
                      .status,
                  200);
    }
};

TEST_F(DevnetPoolClient, AShareThatMeetsTheNetworkTargetIsABlockPayingTheMiner)
{
    auto client = connected(alice().address());
    std::optional<double> difficulty;
    auto watching = client->watchDifficulties(client.get(), [&](const double &d) { difficulty = d; });
    const stratum::StratumJob job = firstJob(*client);
    // The share target below dereferences the difficulty, and having a job does not prove that the
    // difficulty callback has run.
    ASSERT_TRUE(waitUntil([&] { return difficulty.has_value(); }));

    // These bytes are part of the coinbase and so of the merkle root and header. Both submissions
    // must send the same value, or the pool would hash a different header from the one searched
    // here.
    const Bytes extranonce2{0, 0, 0, 7};
    const Bytes coinbase = stratum::buildCoinbase(job, client->extranonce1(), extranonce2);
    const stratum::CoinbaseCheck check = stratum::checkCoinbase(coinbase, aliceScript);
    ASSERT_TRUE(check.isAcceptable()) << check.problem.value_or("");
    EXPECT_EQ(check.paid, kBlockSubsidySat);
    EXPECT_EQ(check.height, 1);

    const HeaderBytes header = toHeader(stratum::buildHeader(job, stratum::merkleRoot(coinbase, job.merkleBranch)));
    // Two separate thresholds: the network target comes from the job's bits, the share target from
    // the announced difficulty. A nonce meeting the first makes a block, and one missing the
    // second is not even a share.
    const Target network = toTarget(stratum::targetToBe32(stratum::targetFromNbits(job.nbits())));
    const Target share = toTarget(stratum::targetToBe32(stratum::shareTarget(*difficulty)));
    // Searches from nonce 0 within a million tries. If none meets the network target, value()
    // throws and the test ends there.
    const std::uint32_t block = hasher()->scan(header, network, 0, 1'000'000).nonce.value();
    // Finds a nonce the pool has to refuse. The loop has no bound of its own and relies on a share
    // target that a good part of all hashes miss.
    std::uint32_t low = 0;
    for (;; ++low) {
        BlockHeader h = BlockHeader::parse(header);
        h.nonce = low;
        if (!hasher()->meets(h.serialize(), share))
            break;
    }

    // The bad share goes first because the block brings a new job and makes this one stale. The
    // second submission also shows that a refusal leaves the connection open.
    const stratum::SubmitResult refused = run(client->submit(alice().address(), job, low, extranonce2));
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.reason, "Low difficulty share.");
    const stratum::SubmitResult accepted = run(client->submit(alice().address(), job, block, extranonce2));
    EXPECT_TRUE(accepted.accepted) << accepted.reason.value_or("");

    // lastJob already holds the first job, so only a changed id proves that a new one arrived.
    ASSERT_TRUE(waitUntil([&] { return client->lastJob() && client->lastJob()->jobId != job.jobId; }))
        << "the new block brings a new job";
    QUrl balance = devnet.api();
    balance.setPath("/api/mobile/balance");
    balance.setQuery("address=" + QString::fromStdString(alice().address()));
    const nlohmann::json coins = probe.get(balance).json().at("utxos");
    ASSERT_EQ(coins.size(), 1u);
    // The txid was computed on the client's side before submitting. A match means the pool rebuilt
    // the very same coinbase from the extranonce it was sent.
    EXPECT_EQ(coins[0].at("txid"), check.txid);
    EXPECT_EQ(coins[0].at("value_sat"), check.paid);
    client->close();
}

TEST_F(DevnetPoolClient, RefusesAnAddressItCannotPay)
{
    stratum::StratumClient client(stratum::PoolEndpoint{"127.0.0.1", devnet.poolPort()});
    // FAIL records a failure and returns without throwing, so the handler sees only the client's
    // own exception. Any other exception type escapes and fails the test as well.
    try {
        run(client.connect("bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq"));
        FAIL() << "the pool authorized an address it cannot pay";
    } catch (const stratum::StratumAuthRejected &e) {
        EXPECT_THAT(e.what(), HasSubstr("snk1 address"));
    }
}

TEST_F(DevnetPoolClient, InjectedFaultsAreWhatTheClientGuardsAgainst)
{
    // Each fault below is armed just before the one connection that uses it up, so the order of
    // setFault and connected must stay.
    setFault("foreign_payout");
    {
        auto client = connected(alice().address());
        const stratum::StratumJob job = firstJob(*client);
        // The payout outputs do not depend on the extranonce, so four zero bytes do as well as any
        // others.
        const Bytes coinbase = stratum::buildCoinbase(job, client->extranonce1(), Bytes(4, 0));
        EXPECT_EQ(stratum::checkCoinbase(coinbase, aliceScript).problem, "coinbase pays 1000000 sat to another script");
        client->close();
    }
    setFault("garbage");
    {
        auto client = connected(alice().address());
        // The connection was authorized normally; the unreadable line comes after that and
        // surfaces as a stored failure, not as an exception from connect.
        ASSERT_TRUE(waitUntil([&] { return client->failure().has_value(); }));
        EXPECT_EQ(client->failure(), "the pool sent a line that is not JSON");
    }
    setFault("malformed");
    {
        auto client = connected(alice().address());
        ASSERT_TRUE(waitUntil([&] { return client->failure().has_value(); }));
        EXPECT_THAT(*client->failure(), HasSubstr("the pool sent work this miner cannot read"));
    }
    setFault("disconnect");
    {
        auto client = connected(alice().address());
        EXPECT_TRUE(waitUntil([&] { return client->isClosed(); }));
        // Closing before any job separates this fault from a pool that drops a miner already at
        // work.
        EXPECT_FALSE(client->lastJob().has_value());
    }
}

TEST_F(DevnetPoolClient, PoolEngineMinesBlocksAndComesBackAfterADisconnect)
{
    // Armed before the engine starts, so its first connection is the one that gets dropped.
    setFault("disconnect");
    stratum::StratumEngineOptions options;
    // One short delay keeps the reconnect well inside the ten-second wait.
    options.reconnectDelays = {std::chrono::milliseconds(100)};
    stratum::StratumEngine engine(alice().address(), stratum::PoolEndpoint{"127.0.0.1", devnet.poolPort()},
                                  TAMSEL_HASHLIB_PATH, 1, 1.0, options);
    std::vector<mining::FoundBlock> found;
    std::int64_t accepted = 0;
    bool reconnected = false;
    QObject::connect(&engine, &stratum::StratumEngine::blocks, [&](const mining::FoundBlock &b) { found.push_back(b); });
    QObject::connect(&engine, &stratum::StratumEngine::stats, [&](const mining::MiningStats &s) {
        accepted = s.accepted;
        // The reconnecting text is replaced by later status updates, so having seen it once is
        // latched; the accepted count simply keeps its latest value.
        reconnected = reconnected || s.statusText == stratum::kReconnectingText;
    });
    run(engine.start());
    // Blocks and statistics come through separate signals, so either may be seen first and both
    // have to be waited for.
    ASSERT_TRUE(waitUntil([&] { return !found.empty() && accepted > 0; }));
    EXPECT_TRUE(reconnected) << "the first connection was closed by the pool";
    run(engine.stop());
    engine.dispose();

    QUrl balance = devnet.api();
    balance.setPath("/api/mobile/balance");
    balance.setQuery("address=" + QString::fromStdString(alice().address()));
    const nlohmann::json coins = probe.get(balance).json().at("utxos");
    // The check runs one way: each block the engine reported must be an unspent coin of the miner.
    // Further coins in the balance do not fail it.
    for (const mining::FoundBlock &block : found) {
        EXPECT_EQ(block.rewardSat, kBlockSubsidySat);
        EXPECT_TRUE(std::any_of(coins.begin(), coins.end(), [&](const nlohmann::json &c) { return c.at("txid") == block.txid; }))
            << block.txid;
    }
}

} // namespace
} // namespace tamsel::devnet
