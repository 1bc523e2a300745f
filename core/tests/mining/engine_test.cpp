/*
 * Runs the whole mining engine with real worker threads against a local HTTPS server whose replies
 * each test scripts. Work goes out from the work path, the engine checks that it pays the wallet,
 * workers scan it, and nonces come back on the submit path. The fixture keeps each good work unit
 * it issued, each statistics snapshot and each found block, so tests can compare what was sent,
 * submitted and announced. Signals and replies need the event loop, so tests wait by spinning it.
 * The rest covers failed starts, refused work, rejected blocks, stopping and the gap between
 * fetches.
 */
#include "mining/engine.h"

#include "api/errors.h"
#include "api/tls_trust.h"
#include "mining/work_check.h"
#include "native/yespower.h"
#include "wallet/crypto_utils.h"
#include "wallet/tx.h"

#include "https_test_server.h"
#include "event_loop.h"
#include "run_task.h"
#include "test_libraries.h"
#include "work_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tamsel::mining {
namespace {

using namespace std::chrono_literals;
using testing::HttpsTestServer;
using testing::ScriptedReply;

constexpr const char *kWorkPath = "/api/mobile/work";
constexpr const char *kSubmitPath = "/api/mobile/submit";
// Three targets set the pace of a test. All f lets any hash win, so submissions come at once; 0f
// with the rest f is met by about one hash in 16; and zero keeps the workers scanning without a
// find.
const std::string kAnyHash(64, 'f');
const std::string kOneIn16 = "0f" + std::string(62, 'f');
const std::string kNoHash(64, '0');

// Shortens the waits so that a test takes seconds at most, while the engine's logic stays the
// same.
EngineTiming fastTiming()
{
    EngineTiming timing;
    timing.helloTimeout = 10s;
    timing.fetchGap = 20ms;
    timing.statsInterval = 100ms;
    timing.refusedRetry = 20ms;
    timing.failedFetchRetry = 20ms;
    timing.afterSubmit = 20ms;
    timing.refreshSecond = 10ms; // refresh_sec 5 .. 300 becomes 50 ms .. 3 s
    timing.apiTimeout = 5s;
    return timing;
}

// The txid a block explorer would show for the work's coinbase, computed here on its own.
std::string explorerTxid(const api::WorkUnit &work)
{
    // A transaction id is the SHA-256 of the SHA-256 of the transaction, shown with its bytes in
    // reverse order. Doing this here means the engine's own result is not compared with itself.
    Bytes id = wallet::sha256d(hexBytes(work.coinbaseHex));
    std::reverse(id.begin(), id.end());
    return wallet::bytesToHex(id);
}

class EngineTest : public ::testing::Test {
protected:
    // The engine speaks real TLS, so the test certificate authority must be accepted before the
    // first connection. The setting belongs to the whole process and not to the fixture, which is
    // why TearDown clears it again.
    void SetUp() override { api::TlsTrust::addExtraCaCertificate(certificates.caFile()); }
    void TearDown() override
    {
        // Stopping comes first and is waited for, then dispose() ends the signals. The handlers
        // write to vectors that are destroyed before the engine, so no signal may arrive after
        // this.
        if (engine) {
            testing::run(engine->stop());
            engine->dispose();
        }
        api::TlsTrust::clearForTesting();
    }

    MiningEngine &makeEngine(int threads, std::optional<std::string> library = testing::hashLibrary(),
                             EngineTiming timing = fastTiming(), std::string address = testing::testWalletAddress())
    {
        // Full duty, so the workers do not rest between batches.
        engine = std::make_unique<MiningEngine>(std::move(address), server.baseUrl(), std::move(library), threads, 1.0,
                                                timing);
        // The handlers are connected before start(), so errors raised during the start are
        // recorded too.
        QObject::connect(engine.get(), &MiningEngine::stats, [this](const MiningStats &s) { snapshots.push_back(s); });
        QObject::connect(engine.get(), &MiningEngine::blocks, [this](const FoundBlock &b) { found.push_back(b); });
        return *engine;
    }

    // A fresh, valid work unit paying this wallet: every call a new one.
    api::WorkUnit nextGoodWork(const std::string &target)
    {
        testing::WorkParts parts;
        // The counter goes into the id, the extra nonce, the height and the time, so no two units
        // share a coinbase or a transaction id. A block can then be matched to exactly one unit.
        const int n = ++_served;
        parts.workId = "w-" + std::to_string(n);
        parts.coinbase.extraNonce = static_cast<std::uint32_t>(n);
        parts.coinbase.height = 200 + n;
        parts.time += static_cast<std::uint32_t>(n);
        parts.targetHex = target;
        api::WorkUnit work = testing::makeWork(parts);
        // With fastTiming() this is 5 × 10 ms, so work is replaced every 50 ms.
        work.refreshSec = 5;
        // Kept so that a submission can be checked later against the unit named by its work id.
        issued[work.workId] = work;
        return work;
    }

    api::WorkUnit badWork()
    {
        testing::WorkParts parts;
        parts.workId = "bad-" + std::to_string(++_served);
        // The whole reward goes to a script that is not the wallet's; that is the one thing wrong
        // with this unit. Its target accepts any hash, so if it ever reached a worker, a
        // submission would follow at once and be noticed.
        parts.coinbase.outputs = {{parts.rewardSat, testing::otherScript()}};
        parts.targetHex = kAnyHash;
        return testing::makeWork(parts);
    }

    static ScriptedReply reply(const api::WorkUnit &work) { return ScriptedReply::json(200, testing::workJson(work).dump()); }

    // Answers submissions as accepted and remembers each one.
    void acceptSubmissions(std::chrono::milliseconds delay = 0ms)
    {
        // Answers queued with enqueue() are used first; this handler serves the requests after
        // them.
        server.setHandler(kSubmitPath, [delay](const testing::RecordedRequest &) {
            ScriptedReply answer = ScriptedReply::json(200, R"({"accepted":true,"height":1,"block_hash":"00"})");
            answer.delay = delay;
            return answer;
        });
    }

    struct Submitted {
        std::string workId;
        std::uint32_t nonce;
    };
    // Reads the server's record afresh on each call, in order of arrival, so a later call can
    // return more entries than an earlier one.
    std::vector<Submitted> submissions() const
    {
        std::vector<Submitted> out;
        for (const auto &request : server.requestsFor(kSubmitPath)) {
            const auto body = nlohmann::json::parse(request.body.toStdString());
            out.push_back({body.at("work_id").get<std::string>(), body.at("nonce").get<std::uint32_t>()});
        }
        return out;
    }

    // Keeps the event loop running while it waits, since the engine's signals would not be
    // delivered otherwise. Returns false when the limit passes.
    bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 20s)
    {
        return testing::spinUntil(done, limit);
    }

    // Searches every snapshot and not just the last, because accepted work clears an error again.
    bool sawError(const std::string &text) const
    {
        return std::any_of(snapshots.begin(), snapshots.end(), [&](const MiningStats &s) { return s.error == text; });
    }

    // The order of these members matters: they are destroyed from the bottom up, so the engine
    // goes before the server it talks to, and the server before the certificates it was given.
    testing::TestCertificates certificates;
    HttpsTestServer server{certificates};
    std::unique_ptr<MiningEngine> engine;
    std::vector<MiningStats> snapshots;
    std::vector<FoundBlock> found;
    std::map<std::string, api::WorkUnit> issued;

private:
    int _served = 0;
};

TEST_F(EngineTest, MinesVerifiedWorkAndSubmitsEachNonceWithItsOwnWorkUnit)
{
    // New work on every fetch and a refresh every 50 ms, so jobs are replaced while workers scan.
    server.setHandler(kWorkPath, [this](const auto &) { return reply(nextGoodWork(kOneIn16)); });
    acceptSubmissions();
    MiningEngine &miner = makeEngine(2);
    testing::run(miner.start());
    ASSERT_EQ(miner.state(), EngineState::running);

#ifdef __linux__
    // Linux lists each thread of the process here, with its name in comm. The kernel keeps at most
    // 15 characters of a name, and these have 14.
    QStringList names;
    for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    EXPECT_TRUE(names.contains("tamsel-miner-0") && names.contains("tamsel-miner-1")) << names.join(",").toStdString();
#endif

    ASSERT_TRUE(waitUntil([&] { return found.size() >= 3; }));
    // A separate hasher, so the workers' finds are checked without relying on the engine.
    const auto hasher = native::Yespower::open(testing::hashLibrary());
    std::set<std::string> workIds;
    for (const Submitted &s : submissions()) {
        SCOPED_TRACE(s.workId);
        ASSERT_TRUE(issued.count(s.workId));
        const api::WorkUnit &work = issued.at(s.workId);
        // A count of 1 tries just the submitted nonce. A nonce sent with the id of a newer unit
        // would almost surely miss that unit's target here.
        EXPECT_TRUE(hasher.mine(hexBytes(work.headerHex), hexBytes(work.targetHex), s.nonce, 1).found())
            << "the nonce must meet the target of the work it was submitted with";
        EXPECT_TRUE(workIds.insert(s.workId).second) << "one submission per work unit";
    }
    // Every submission is accepted in this test, so the blocks announced line up with the
    // submissions by index.
    const auto submitted = submissions();
    for (std::size_t i = 0; i < 3; ++i) {
        const api::WorkUnit &work = issued.at(submitted[i].workId);
        EXPECT_EQ(found[i].txid, explorerTxid(work));
        EXPECT_EQ(found[i].height, work.height);
        EXPECT_EQ(found[i].rewardSat, work.rewardSat);
        EXPECT_NEAR(static_cast<double>(found[i].foundAt), static_cast<double>(QDateTime::currentSecsSinceEpoch()), 60);
    }
    for (const auto &request : server.requestsFor(kWorkPath))
        EXPECT_EQ(request.queryItem("address").toStdString(), testing::testWalletAddress());

    // Snapshots come on a timer, so the last one can be older than the third block; wait for one
    // that has caught up.
    ASSERT_TRUE(waitUntil([&] { return !snapshots.empty() && snapshots.back().accepted >= 3 && snapshots.back().hashrate > 0; }));
    EXPECT_EQ(snapshots.back().threads, 2);
    EXPECT_DOUBLE_EQ(snapshots.back().duty, 1.0);
    EXPECT_GT(snapshots.back().height, 200);
    EXPECT_EQ(snapshots.back().statusText, std::nullopt);
}

TEST_F(EngineTest, ThreeRefusedWorkUnitsInARowFailIt)
{
    server.setHandler(kWorkPath, [this](const auto &) { return reply(badWork()); });
    MiningEngine &miner = makeEngine(1);
    testing::run(miner.start());
    // Refusals are counted in a row and the third fails the engine. Each one is also reported as
    // it happens, with a different text from the final error.
    ASSERT_TRUE(waitUntil([&] { return miner.state() == EngineState::failed; }));
    EXPECT_EQ(miner.error(), "the server is not paying this wallet: coinbase does not pay this wallet");
    EXPECT_TRUE(sawError("refused work from the server: coinbase does not pay this wallet"));
    // Ten times the 20 ms retry delay, long enough for a fourth fetch to show up if the engine
    // still made any.
    testing::spinFor(200ms);
    EXPECT_EQ(server.requestsFor(kWorkPath).size(), 3u) << "a failed engine fetches no more work";
    EXPECT_TRUE(server.requestsFor(kSubmitPath).empty()) << "refused work never reaches the workers";
    ASSERT_TRUE(waitUntil([&] { return !snapshots.empty() && snapshots.back().error == miner.error(); }));

    // Started again without a stop, it ends its old workers and mines afresh.
    server.setHandler(kWorkPath, [this](const auto &) { return reply(nextGoodWork(kNoHash)); });
    testing::run(miner.start());
    EXPECT_EQ(miner.state(), EngineState::running);
    EXPECT_EQ(miner.error(), std::nullopt);
    // The server counts all requests since the test began, so the fourth is the first one made
    // after the restart.
    ASSERT_TRUE(server.waitForRequests(kWorkPath, 4, 10s));
}

TEST_F(EngineTest, AnAcceptedWorkUnitResetsTheRefusalCount)
{
    int fetches = 0;
    server.setHandler(kWorkPath, [&](const auto &) {
        ++fetches;
        // refused, accepted, refused, refused, then good work again
        const bool refuse = fetches == 1 || fetches == 3 || fetches == 4;
        return reply(refuse ? badWork() : nextGoodWork(kNoHash));
    });
    MiningEngine &miner = makeEngine(1);
    testing::run(miner.start());
    ASSERT_TRUE(waitUntil([&] { return fetches >= 6; }));
    EXPECT_EQ(miner.state(), EngineState::running);
    EXPECT_FALSE(std::any_of(snapshots.begin(), snapshots.end(), [](const MiningStats &s) {
        return s.error && s.error->rfind("the server is not paying", 0) == 0;
    }));
    EXPECT_TRUE(sawError("refused work from the server: coinbase does not pay this wallet"));
    ASSERT_TRUE(waitUntil([&] { return !snapshots.empty() && !snapshots.back().error; }))
        << "accepted work clears the error";
}

TEST_F(EngineTest, WorkerThatFailsItsSelfTestFailsTheStartAtOnce)
{
    // Uses the default timing on purpose: a start that waited out its 30 seconds would break the
    // 10 second limit below. A reported failure must end the wait at once.
    MiningEngine &miner = makeEngine(2, testing::failingSelftestLibrary(), EngineTiming{});
    const auto began = std::chrono::steady_clock::now();
    testing::run(miner.start()); // the product's 30-second hello wait is not sat out
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    EXPECT_EQ(miner.state(), EngineState::failed);
    EXPECT_EQ(miner.error(), "yespower selftest failed (gate 2) — refusing to mine");
    EXPECT_TRUE(server.requests().empty()) << "no work is fetched";
}

TEST_F(EngineTest, MissingLibraryFailsTheStart)
{
    MiningEngine &miner = makeEngine(1, std::string("/nonexistent/libtamselyp.so"));
    testing::run(miner.start());
    EXPECT_EQ(miner.state(), EngineState::failed);
    ASSERT_TRUE(miner.error());
    // Only the start of the text is compared, because the rest depends on the system's library
    // loader.
    EXPECT_EQ(miner.error()->rfind("native load: ", 0), 0u) << *miner.error();
}

TEST_F(EngineTest, WorkersThatDoNotSayHelloInTimeFailTheStart)
{
    EngineTiming timing = fastTiming();
    // The slow self-test outlasts this limit. The workers report no cause in that time, so the
    // error is a general one.
    timing.helloTimeout = 300ms;
    MiningEngine &miner = makeEngine(1, testing::slowSelftestLibrary(), timing);
    testing::run(miner.start());
    EXPECT_EQ(miner.state(), EngineState::failed);
    EXPECT_EQ(miner.error(), "mining workers failed to start");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(EngineTest, InvalidPayoutAddressRefusesToMine)
{
    MiningEngine &miner = makeEngine(1, testing::hashLibrary(), fastTiming(), "snk1notanaddress");
    testing::run(miner.start());
    EXPECT_EQ(miner.state(), EngineState::failed);
    EXPECT_EQ(miner.error(), "snk1notanaddress is not a valid payout address — refusing to mine");
    // The error must reach the statistics too, even though mining never began.
    ASSERT_TRUE(waitUntil([&] { return !snapshots.empty() && snapshots.back().error == miner.error(); }));
}

TEST_F(EngineTest, StopWhileASubmissionWaitsStillPublishesItsBlock)
{
    server.setHandler(kWorkPath, [this](const auto &) { return reply(nextGoodWork(kAnyHash)); });
    // The delay keeps the submission unanswered while stop() runs. The server may already have
    // accepted the block, so its answer must still be counted and the block announced.
    acceptSubmissions(600ms);
    MiningEngine &miner = makeEngine(1);
    testing::run(miner.start());
    ASSERT_TRUE(server.waitForRequests(kSubmitPath, 1, 10s));
    testing::run(miner.stop());
    EXPECT_EQ(miner.state(), EngineState::stopped);
    // Counted right after the stop, so that a later fetch can be told apart from earlier ones.
    const std::size_t fetchesAtStop = server.requestsFor(kWorkPath).size();

    ASSERT_TRUE(waitUntil([&] { return !found.empty(); }, 5s));
    const api::WorkUnit &work = issued.at(submissions().front().workId);
    EXPECT_EQ(found.front().txid, explorerTxid(work));
    ASSERT_TRUE(waitUntil([&] { return !snapshots.empty() && snapshots.back().accepted == 1; }));
    // Well past the 50 ms refresh, so a refresh timer left running would cause another fetch.
    testing::spinFor(300ms);
    EXPECT_EQ(server.requestsFor(kWorkPath).size(), fetchesAtStop) << "a stopped engine fetches nothing";
    EXPECT_EQ(submissions().size(), 1u);
}

TEST_F(EngineTest, RefusedAndFailedSubmissionsCountAsRejected)
{
    server.setHandler(kWorkPath, [this](const auto &) { return reply(nextGoodWork(kAnyHash)); });
    // Four bad answers, each with its own error: refused without a reason, refused with one, a
    // server error with its own text, and a reply of the wrong shape, which is reported like a
    // lost connection. The fifth submission gets the accepting handler.
    server.enqueue(kSubmitPath, ScriptedReply::json(200, R"({"accepted":false,"height":1,"block_hash":"00"})"));
    server.enqueue(kSubmitPath, ScriptedReply::json(200, R"({"accepted":false,"height":1,"block_hash":"00","reason":"stale"})"));
    server.enqueue(kSubmitPath, ScriptedReply::json(500, R"({"error":"node is syncing"})"));
    server.enqueue(kSubmitPath, ScriptedReply::json(200, R"({"accepted":"yes"})"));
    acceptSubmissions();
    MiningEngine &miner = makeEngine(1);
    testing::run(miner.start());
    ASSERT_TRUE(waitUntil([&] { return found.size() == 1; }));
    EXPECT_TRUE(sawError("block rejected: unknown"));
    EXPECT_TRUE(sawError("block rejected: stale"));
    EXPECT_TRUE(sawError("node is syncing"));
    EXPECT_TRUE(sawError("Could not reach the server. Check the internet connection."));
    ASSERT_TRUE(waitUntil([&] { return !snapshots.empty() && snapshots.back().accepted == 1; }));
    // All four count as rejected, whether the server refused the block or its answer could not be
    // used.
    EXPECT_EQ(snapshots.back().rejected, 4);
    // Index 4 is the fifth submission, the first one accepted, so the only block announced must
    // come from that unit.
    EXPECT_EQ(found.front().txid, explorerTxid(issued.at(submissions()[4].workId)));
}

TEST_F(EngineTest, FetchesStayTheRealGapApart)
{
    EngineTiming timing = fastTiming();
    // The one timing test that keeps the product's gap of 1200 ms; the others use 20 ms.
    timing.fetchGap = EngineTiming::kFetchGap;
    timing.failedFetchRetry = 0ms; // retry at once: only the gap holds the fetches back
    server.setHandler(kWorkPath, [](const auto &) { return ScriptedReply::json(429, R"({"error":"slow down"})"); });
    MiningEngine &miner = makeEngine(1, testing::hashLibrary(), timing);
    testing::run(miner.start());
    ASSERT_TRUE(server.waitForRequests(kWorkPath, 4, 10s));
    const auto requests = server.requestsFor(kWorkPath);
    // The first request also pays for the TLS handshake; later ones reuse the connection.
    for (std::size_t i = 2; i < 4; ++i) {
        const auto gap = requests[i].receivedAt - requests[i - 1].receivedAt;
        // Arrival times are measured at the server, so 20 ms are allowed for delays on the way.
        EXPECT_GE(gap, 1200ms - 20ms) << "fetch " << i;
    }
    EXPECT_TRUE(sawError("The server is busy right now. Trying again shortly."));
    // Failed fetches, however many, do not fail the engine as refused work does.
    EXPECT_EQ(miner.state(), EngineState::running);
}

TEST_F(EngineTest, StatisticsArriveQueuedAndStopAfterDispose)
{
    server.setHandler(kWorkPath, [this](const auto &) { return reply(nextGoodWork(kNoHash)); });
    MiningEngine &miner = makeEngine(1);
    testing::run(miner.start());
    const std::size_t before = snapshots.size();
    testing::spinFor(450ms);
    // 450 ms has room for four intervals of 100 ms; asking for three leaves slack for a slow
    // machine.
    EXPECT_GE(snapshots.size(), before + 3) << "every 100 ms while running";

    testing::run(miner.stop());
    miner.dispose();
    // Counted before the event loop runs again. A snapshot still queued at dispose() would be
    // delivered during the wait below and raise the count.
    const std::size_t atDispose = snapshots.size();
    testing::spinFor(250ms);
    EXPECT_EQ(snapshots.size(), atDispose);
}

} // namespace
} // namespace tamsel::mining
