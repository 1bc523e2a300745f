/*
 * Runs a whole StratumEngine against a scripted pool and checks mining, refusals, reconnects, the
 * submission queue and found blocks. The fixture gives the server an easy difficulty and a job
 * paying the test wallet, builds an engine with one hashing thread, and records the stats and
 * blocks it publishes. Tests then watch three sides: the engine's state, what it published, and
 * the shares the server received and checked. Options must be changed before the engine is made,
 * and the server's script before the connection it is meant for.
 */
#include "mining/stratum/engine.h"

#include "mining/work_check.h"
#include "native/host_library.h"
#include "engine_record.h"
#include "run_task.h"
#include "stratum_test_server.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <set>

namespace tamsel::stratum {
namespace {

using mining::EngineState;
using mining::FoundBlock;
using mining::MiningStats;
using testing::PoolJob;
using testing::Published;
using testing::StratumTestServer;
using testing::TestOutput;
using testing::waitUntil;

constexpr std::int64_t kReward = 5'000'000'000;
constexpr std::int64_t kHeight = 4321;
// About one hash in sixteen meets the share target of this difficulty.
constexpr double kEasyDifficulty = 1.0 / 4096;
// Part of the coinbase that job() builds, with a value of 0. Such jobs are mined, so an output
// that pays nothing must not count as paying another script.
const Bytes kCommitment{0x6a, 0x24, 0xaa, 0x21, 0xa9, 0xed};
const Bytes kOtherScript{0x00, 0x14, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

class StratumEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.listen();
        server.difficultyOnAuthorize = kEasyDifficulty;
        server.jobOnAuthorize = job();
        // The last delay repeats, so with a single entry each reconnect attempt waits 20 ms.
        options.reconnectDelays = {20ms};
        options.workDeadline = 2s;
        options.statsTick = 50ms;
    }

    void TearDown() override
    {
        // Stopping is a task that has to be run to its end while the server and the recorder still
        // exist. The engine is empty when a test never made one or has reset it.
        if (engine)
            testing::run(engine->stop());
    }

    // The wallet gets the full reward and `extra` is appended behind the commitment, so a test can
    // add an output the engine should object to.
    PoolJob job(std::vector<TestOutput> extra = {}) const
    {
        std::vector<TestOutput> outputs{{kReward, walletScript}, {0, kCommitment}};
        outputs.insert(outputs.end(), extra.begin(), extra.end());
        PoolJob job;
        // The last argument is the room between the two halves: 4 bytes of extranonce1 plus the
        // server's extranonce2. It must match what is later inserted there, or the lengths inside
        // the coinbase would be wrong.
        job.coinbase = testing::coinbaseHalves(kHeight, outputs, 4 + server.extranonce2Size);
        return job;
    }

    StratumEngine &make() { return make(address, testing::hashingLibraryPath()); }
    StratumEngine &make(std::string payTo) { return make(std::move(payTo), testing::hashingLibraryPath()); }
    StratumEngine &make(std::string payTo, std::string library)
    {
        // One thread at a duty of 1.0, so the engine does not rest between batches. `options` is
        // handed over here; later changes to the fixture's member are meant for the next make().
        engine = std::make_unique<StratumEngine>(std::move(payTo), server.endpoint(), std::move(library), 1, 1.0,
                                                 options);
        // Recording begins before start(), so the first published stats are caught as well.
        published = std::make_unique<Published>(*engine);
        return *engine;
    }

    StratumEngine &started()
    {
        make();
        testing::run(engine->start());
        EXPECT_EQ(engine->state(), EngineState::running);
        return *engine;
    }

    std::string startFailure()
    {
        try {
            testing::run(engine->start());
        } catch (const EngineStartException &error) {
            // The engine must already be in the failed state when the exception reaches the
            // caller.
            EXPECT_EQ(engine->state(), EngineState::failed);
            return error.what();
        }
        ADD_FAILURE() << "the engine started";
        return {};
    }

    std::string label() const { return server.endpoint().label(); }

    const std::string address = testing::testAddress(7);
    // Members are initialized in declaration order, so `address` has to stay above this line.
    const Bytes walletScript = *mining::scriptForAddress(address);
    StratumTestServer server;
    StratumEngineOptions options;
    std::unique_ptr<StratumEngine> engine;
    std::unique_ptr<Published> published;
};

TEST_F(StratumEngineTest, MinesSharesThatThePoolAccepts)
{
    auto &e = started();
    ASSERT_TRUE(waitUntil([&] { return published->accepted() >= 3; }, 20s));
    // Mining is stopped first, so the list of shares is settled before it is walked.
    testing::run(e.stop());
    EXPECT_EQ(e.state(), EngineState::stopped);

    ASSERT_FALSE(server.shares().empty());
    for (const auto &share : server.shares()) {
        EXPECT_EQ(share.worker, address);
        EXPECT_TRUE(share.knownJob);
        EXPECT_TRUE(share.meetsShareTarget) << share.nonceHex;
        // Eight hex digits are the four bytes of extranonce2 that the server asks for.
        EXPECT_EQ(share.extranonce2Hex.size(), 8u);
        EXPECT_EQ(share.ntimeHex, job().ntimeHex);
    }
    const MiningStats &stats = published->last();
    EXPECT_EQ(stats.rejected, 0);
    EXPECT_EQ(stats.height, kHeight);
    EXPECT_EQ(stats.threads, 1);
    EXPECT_GT(stats.hashrate, 0.0);
    EXPECT_EQ(stats.error, std::nullopt);
}

TEST_F(StratumEngineTest, RefusesAJobPayingAnotherScriptBeforeAnyHash)
{
    // A single sat to a foreign script is enough to refuse the job, even though the wallet still
    // gets the full reward.
    server.jobOnAuthorize = job({{1, kOtherScript}});
    auto &e = started();
    ASSERT_TRUE(waitUntil([&] { return e.state() == EngineState::failed; }));
    testing::spin(150ms); // long enough for several reconnects, were there any
    ASSERT_FALSE(published->stats.empty());
    EXPECT_EQ(published->last().error, "refused the pool's work: coinbase pays 1 sat to another script");
    EXPECT_EQ(published->last().hashrate, 0.0);
    EXPECT_TRUE(server.shares().empty());
    // Still the first connection: refused work is final and is not retried like a lost connection.
    EXPECT_EQ(server.connectionCount(), 1);

    // Stopping a failed engine leaves it failed; starting it again starts afresh.
    testing::run(e.stop());
    EXPECT_EQ(e.state(), EngineState::failed);
    EXPECT_EQ(published->last().error, "refused the pool's work: coinbase pays 1 sat to another script");
    server.jobOnAuthorize = job();
    testing::run(e.start());
    EXPECT_EQ(e.state(), EngineState::running);
    ASSERT_TRUE(waitUntil([&] { return published->accepted() >= 1; }, 20s));
}

TEST_F(StratumEngineTest, FailsWhenThePoolSendsNoWork)
{
    server.jobOnAuthorize.reset();
    options.workDeadline = 200ms;
    // Starting succeeds without a job, since the handshake is complete; it is the work deadline
    // that fails the engine afterwards.
    auto &e = started();
    const std::string expected = "the pool at " + label() + " sent no work to mine";
    ASSERT_TRUE(waitUntil([&] { return !published->stats.empty() && published->last().error == expected; }));
    EXPECT_EQ(e.state(), EngineState::failed);
}

TEST_F(StratumEngineTest, StartFailuresSayWhy)
{
    make("snk1notanaddress");
    EXPECT_EQ(startFailure(), "snk1notanaddress is not a valid payout address — refusing to mine");
    // The address is checked before anything is sent, so the pool has seen no connection.
    EXPECT_EQ(server.connectionCount(), 0);

    make(address, testing::hashingLibraryPath() + ".missing");
    EXPECT_EQ(startFailure(), native::hostLibraryName() + " is missing next to tamsel-pc"
#ifdef _WIN32
                                  ".exe"
#endif
                                  ". Restore the full unzipped folder and start again.");

    server.authorizeResult = false;
    server.authorizeError = nlohmann::json::array({24, "unauthorized worker", nullptr});
    make();
    EXPECT_EQ(startFailure(), "the pool refused this address: unauthorized worker");

    server.stopListening();
    make();
    const std::string unreachable = startFailure();
    // rfind with position 0 tests for a prefix. What follows is the platform's own error text,
    // which differs between systems.
    EXPECT_EQ(unreachable.rfind("could not reach the pool at " + label() + ": ", 0), 0u) << unreachable;
    engine.reset();
}

TEST_F(StratumEngineTest, ReconnectsWithGrowingWaitsAndResetsAfterSuccess)
{
    options.reconnectDelays = {30ms, 60ms, 90ms, 120ms, 150ms};
    auto &e = started();
    ASSERT_TRUE(waitUntil([&] { return published->last().height == kHeight; }));

    // Six attempts are dropped and the seventh succeeds, enough to go through all five delays and
    // repeat the last one twice.
    server.dropNextConnections = 6;
    // Taken before the close, so the first measured gap cannot come out shorter than the engine's
    // real wait.
    const auto lost = StratumTestServer::Clock::now();
    server.closeConnections();
    ASSERT_TRUE(waitUntil([&] { return published->last().statusText == "Reconnecting to the pool…"; }));
    EXPECT_EQ(e.state(), EngineState::paused);
    ASSERT_TRUE(waitUntil([&] { return e.state() == EngineState::running; }, 10s));
    EXPECT_EQ(e.reconnectAttempts(), 0);
    ASSERT_TRUE(waitUntil([&] { return !published->last().statusText && !published->last().error; }));

    // Attempt n waits the n-th delay, the last one from the fifth attempt on.
    const auto &times = server.connectionTimes();
    // The original connection, six dropped ones and the successful one make eight.
    ASSERT_EQ(times.size(), 8u);
    const std::vector<std::chrono::milliseconds> waits = {30ms, 60ms, 90ms, 120ms, 150ms, 150ms, 150ms};
    auto previous = lost;
    for (std::size_t attempt = 0; attempt < waits.size(); ++attempt) {
        // Only the lower bound is checked, because a busy machine can stretch a wait but not
        // shorten it.
        EXPECT_GE(times[attempt + 1] - previous, waits[attempt]) << "attempt " << attempt;
        previous = times[attempt + 1];
    }

    // A lost connection after the success starts the series again.
    server.closeConnections();
    ASSERT_TRUE(waitUntil([&] { return e.state() == EngineState::paused; }));
    ASSERT_TRUE(waitUntil([&] { return e.state() == EngineState::running; }));
    // One more than the eight above: after the success a single attempt was enough.
    EXPECT_EQ(server.connectionCount(), 9);
    EXPECT_EQ(e.reconnectAttempts(), 0);
}

TEST_F(StratumEngineTest, ARefusedAuthorizationOnReconnectFailsTheEngine)
{
    auto &e = started();
    ASSERT_TRUE(waitUntil([&] { return published->last().height == kHeight; }));
    server.authorizeResult = false;
    server.closeConnections();
    // The engine's prefix is followed by the client's fallback sentence, because the pool gives no
    // reason. Unlike a dropped connection, this refusal ends the reconnecting.
    const std::string expected = "the pool refused this address: the pool refused to authorize this address";
    ASSERT_TRUE(waitUntil([&] { return published->last().error == expected; }));
    EXPECT_EQ(e.state(), EngineState::failed);
    EXPECT_EQ(published->last().statusText, std::nullopt) << "a failed engine is not reconnecting";
}

TEST_F(StratumEngineTest, RejectedSharesAreCountedWithThePoolsReason)
{
    server.submitAnswer = StratumTestServer::SubmitAnswer::reject;
    started();
    ASSERT_TRUE(waitUntil([&] { return !published->stats.empty() && published->last().rejected >= 1; }, 20s));
    EXPECT_EQ(published->last().error, "the pool rejected a share: Low difficulty share");
    server.rejectError = nullptr;
    // Reaching this text takes another rejected share, so the engine must keep mining after the
    // first rejection.
    ASSERT_TRUE(waitUntil([&] { return published->last().error == "the pool rejected a share: no reason"; }, 20s));
    EXPECT_EQ(published->last().accepted, 0);
}

TEST_F(StratumEngineTest, AThirdShareWhileTwoWaitIsDropped)
{
    server.submitAnswer = StratumTestServer::SubmitAnswer::hold;
    auto &e = started();
    // Shares go out one at a time: one is held by the pool and the second waits inside the engine.
    // Together they reach the limit of two.
    ASSERT_TRUE(waitUntil([&] { return server.heldSubmits() == 1 && e.submissionsWaiting() == 2; }, 20s));
    testing::spin(300ms); // many more shares are found meanwhile

    // A new job at a difficulty nothing meets: from here on only the two waiting
    // shares can still reach the pool.
    server.setDifficulty(1e12);
    PoolJob next = job();
    next.jobId = "2";
    server.notify(next);
    // The second job makes generation 2, which shows that hashing has moved on to work that yields
    // no shares.
    ASSERT_TRUE(waitUntil([&] { return e.generation() == 2; }));
    EXPECT_EQ(e.submissionsWaiting(), 2);
    EXPECT_EQ(server.shares().size(), 1u);
    server.answerHeldSubmits(true);
    // Answering the first share lets the second one out, and the server holds it in turn. It
    // therefore needs an answer of its own.
    ASSERT_TRUE(waitUntil([&] { return server.heldSubmits() == 1; }));
    server.answerHeldSubmits(true);
    testing::spin(300ms);
    // Two in all, although more were found during the pause: the surplus was dropped, not queued
    // for later.
    EXPECT_EQ(server.shares().size(), 2u);
    EXPECT_EQ(e.submissionsWaiting(), 0);
    ASSERT_TRUE(waitUntil([&] { return published->accepted() == 2; }));
    EXPECT_EQ(published->last().rejected, 0);
}

TEST_F(StratumEngineTest, AShareMeetingTheNetworkTargetIsAFoundBlock)
{
    PoolJob easy = job();
    easy.nbitsHex = "207fffff"; // about every other hash meets it
    server.jobOnAuthorize = easy;
    started();
    ASSERT_TRUE(waitUntil([&] { return !published->blocks.empty() && !server.shares().empty(); }, 20s));
    const FoundBlock &block = published->blocks.front();
    EXPECT_EQ(block.height, kHeight);
    EXPECT_EQ(block.rewardSat, kReward);
    // 30 seconds of tolerance allow for the time between finding the block and this check.
    EXPECT_NEAR(static_cast<double>(block.foundAt), static_cast<double>(QDateTime::currentSecsSinceEpoch()), 30);
    // One header, one coinbase: the pool's own rebuild names the same transaction.
    EXPECT_EQ(block.txid, server.shares().front().coinbaseTxid);
    EXPECT_TRUE(std::any_of(server.shares().begin(), server.shares().end(),
                            [](const auto &share) { return share.meetsNetworkTarget; }));
}

TEST_F(StratumEngineTest, ABlockIsReportedOnlyOnceThePoolHasTakenIt)
{
    PoolJob easy = job();
    easy.nbitsHex = "207fffff"; // about every other hash meets it
    server.jobOnAuthorize = easy;

    // Refused shares never become found blocks, whatever the network target says.
    server.submitAnswer = StratumTestServer::SubmitAnswer::reject;
    started();
    ASSERT_TRUE(waitUntil([&] { return published->last().rejected >= 3; }, 20s));
    testing::spin(200ms);
    EXPECT_TRUE(published->blocks.empty());
    // started() below makes a new engine and a new recorder, so the second half begins with no
    // blocks and no rejections counted.
    testing::run(engine->stop());

    // Held answers: nothing is a found block until the pool has answered, and a
    // block share still goes out while two others wait.
    server.submitAnswer = StratumTestServer::SubmitAnswer::hold;
    // More than two waiting submissions are possible here because a share that meets the network
    // target is exempt from the limit that drops ordinary ones.
    started();
    ASSERT_TRUE(waitUntil([&] { return server.heldSubmits() >= 1 && engine->submissionsWaiting() >= 2; }, 20s));
    // Many more block shares are found meanwhile (however slowly this build hashes).
    ASSERT_TRUE(waitUntil([&] { return engine->submissionsWaiting() > 2; }, 20s));
    EXPECT_TRUE(published->blocks.empty());
    server.answerHeldSubmits(true);
    ASSERT_TRUE(waitUntil([&] { return !published->blocks.empty(); }, 20s));
    for (const auto &share : server.shares())
        EXPECT_TRUE(share.meetsShareTarget);
}

TEST_F(StratumEngineTest, UsedUpNoncesRotateTheExtranonce)
{
    // At about one share in sixteen hashes, 64 nonces give around four shares per header, so
    // several extranonces turn up quickly.
    options.noncesPerHeader = 64;
    auto &e = started();
    ASSERT_TRUE(waitUntil(
        [&] {
            std::set<std::string> extranonces;
            for (const auto &share : server.shares())
                extranonces.insert(share.extranonce2Hex);
            return extranonces.size() >= 3;
        },
        30s));
    // Each rotation starts a new generation, so three different extranonces need at least three.
    EXPECT_GE(e.generation(), 3);
    // The server rebuilds the header from the submitted extranonce, so a share hashed under one
    // value but sent with another would miss the target here.
    for (const auto &share : server.shares())
        EXPECT_TRUE(share.meetsShareTarget) << share.extranonce2Hex << " " << share.nonceHex;
}

} // namespace
} // namespace tamsel::stratum
