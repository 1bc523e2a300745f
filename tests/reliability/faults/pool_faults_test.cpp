// The fault matrix of pool mining. The pool engine meets each way a pool can
// go wrong, at the start or in the middle of a job: a dropped connection, a
// line that is not JSON, a line over the length limit, work that does not pay
// this wallet in full, no work at all, a refused login, a reply that never
// comes. Each time it must report the exact sentence and state, keep running
// (or fail) as it should, and never hash work that does not pay this wallet.
#include "engine_record.h"
#include "run_task.h"
#include "stratum_test_server.h"

#include "mining/stratum/engine.h"
#include "mining/work_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>

namespace tamsel::stratum {
namespace {

using mining::EngineState;
using testing::PoolJob;
using testing::Published;
using testing::StratumTestServer;
using testing::TestOutput;
using testing::waitUntil;

constexpr std::int64_t kReward = 5'000'000'000;
constexpr std::int64_t kHeight = 4321;
// About one hash in sixteen meets the share target of this difficulty.
constexpr double kEasyDifficulty = 1.0 / 4096;
constexpr auto kShortRequestTimeout = 400ms;
const Bytes kCommitment{0x6a, 0x24, 0xaa, 0x21, 0xa9, 0xed};
const Bytes kOtherScript{0x00, 0x14, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
const std::string kReconnecting = kReconnectingText;

class PoolFaultTest;

// A sentence with "{label}" standing for the pool's host:port.
std::string withLabel(std::string text, const std::string &label)
{
    const std::string mark = "{label}";
    if (const auto at = text.find(mark); at != std::string::npos)
        text.replace(at, mark.size(), label);
    return text;
}

// One fault: how the pool is set up before the start, what it does once a good
// job is being mined (nothing for a fault at the start), and what the engine reports.
struct PoolFault {
    const char *name;
    std::function<void(PoolFaultTest &)> before;
    std::function<void(PoolFaultTest &)> during;
    std::optional<std::string> startFailure; // start raises this; otherwise it runs
    std::string error;                       // the engine's error text ("" for none)
    std::optional<std::string> status;       // its status text while it deals with the fault
    EngineState state;                       // the state the fault leaves it in
    bool reconnects = false;                 // it comes back by itself and mines again
};

// Test names show the fault's name, not its bytes.
void PrintTo(const PoolFault &fault, std::ostream *out)
{
    *out << fault.name;
}

class PoolFaultTest : public ::testing::TestWithParam<PoolFault> {
public:
    void SetUp() override
    {
        server.listen();
        server.difficultyOnAuthorize = kEasyDifficulty;
        server.jobOnAuthorize = job("1", {});
        options.reconnectDelays = {200ms};
        options.workDeadline = 2s;
        options.statsTick = 50ms;
        options.requestTimeout = kShortRequestTimeout;
    }
    void TearDown() override
    {
        if (engine)
            testing::run(engine->stop());
    }

    // A job paying this wallet the whole reward, with a zero-value commitment and any outputs added.
    PoolJob job(const std::string &id, std::vector<TestOutput> extra) const
    {
        std::vector<TestOutput> outputs{{kReward, walletScript}, {0, kCommitment}};
        outputs.insert(outputs.end(), extra.begin(), extra.end());
        PoolJob job;
        job.jobId = id;
        job.coinbase = testing::coinbaseHalves(kHeight, outputs, 4 + server.extranonce2Size);
        return job;
    }
    // A job paying someone else everything.
    PoolJob foreignJob(const std::string &id) const
    {
        PoolJob job;
        job.jobId = id;
        job.coinbase = testing::coinbaseHalves(kHeight, {{kReward, kOtherScript}}, 4 + server.extranonce2Size);
        return job;
    }

    mining::MiningStats last() const { return published ? published->last() : mining::MiningStats{}; }
    bool saw(const std::function<bool(const mining::MiningStats &)> &condition) const
    {
        return std::any_of(published->stats.begin(), published->stats.end(), condition);
    }

    const std::string address = testing::testAddress(7);
    const Bytes walletScript = *mining::scriptForAddress(address);
    StratumTestServer server;
    StratumEngineOptions options;
    std::unique_ptr<StratumEngine> engine;
    std::unique_ptr<Published> published;
    // The jobs that pay this wallet; shares for any other are hashing the pool's work.
    std::set<std::string> payingJobs{"1"};
};

TEST_P(PoolFaultTest, ReportsItsSentenceAndNeverHashesWorkThatDoesNotPayThisWallet)
{
    const PoolFault &fault = GetParam();
    if (fault.before)
        fault.before(*this);
    engine = std::make_unique<StratumEngine>(address, server.endpoint(), testing::hashingLibraryPath(), 1, 1.0,
                                             options);
    published = std::make_unique<Published>(*engine);
    const std::string label = server.endpoint().label();

    if (fault.startFailure) {
        const std::string expected = withLabel(*fault.startFailure, label);
        try {
            testing::run(engine->start());
            ADD_FAILURE() << "the engine started";
        } catch (const EngineStartException &error) {
            EXPECT_EQ(error.what(), expected);
        }
        EXPECT_EQ(engine->state(), EngineState::failed);
        ASSERT_TRUE(waitUntil([&] { return last().error == expected; }));
        EXPECT_EQ(last().hashes, 0u) << "nothing was hashed";
        EXPECT_TRUE(server.shares().empty());
        return;
    }

    testing::run(engine->start());
    ASSERT_EQ(engine->state(), EngineState::running);
    std::int64_t generationBefore = 0;
    if (fault.during) {
        // In the middle of a good job: its shares are reaching the pool.
        ASSERT_TRUE(waitUntil([&] { return last().accepted >= 1; }, 20s)) << "no share was accepted";
        generationBefore = engine->generation();
        fault.during(*this);
    }

    const std::optional<std::string> error =
        fault.error.empty() ? std::nullopt : std::optional(withLabel(fault.error, label));
    ASSERT_TRUE(waitUntil([&] { return saw([&](const auto &s) { return s.error == error && s.statusText == fault.status; })
                                    && engine->state() == fault.state; }, 20s))
        << "the engine says: " << last().error.value_or("nothing") << " / " << last().statusText.value_or("nothing")
        << ", state " << static_cast<int>(engine->state());

    if (fault.state == EngineState::failed) {
        // A failed engine hashes nothing more and does not retry.
        const std::uint64_t hashes = last().hashes;
        const int connections = server.connectionCount();
        testing::spin(300ms);
        EXPECT_EQ(last().hashes, hashes);
        EXPECT_EQ(server.connectionCount(), connections);
        EXPECT_EQ(last().error, error);
        EXPECT_EQ(engine->generation(), generationBefore) << "a header was built from refused work";
        if (!fault.during) {
            EXPECT_EQ(hashes, 0u) << "work that never paid this wallet was hashed";
        }
    }
    if (fault.reconnects) {
        const std::int64_t accepted = last().accepted;
        ASSERT_TRUE(waitUntil([&] { return engine->state() == EngineState::running && last().accepted > accepted; },
                              20s))
            << "mining did not resume";
        EXPECT_EQ(last().statusText, std::nullopt);
        EXPECT_GE(server.connectionCount(), 2);
    }
    // No fault here is the pool refusing a share: a time-out or a lost connection counts nothing.
    EXPECT_EQ(last().rejected, 0);
    for (const auto &share : server.shares()) {
        EXPECT_TRUE(payingJobs.count(share.jobId)) << "a share of job " << share.jobId;
        EXPECT_TRUE(share.knownJob);
        EXPECT_EQ(share.worker, address);
    }
    EXPECT_TRUE(published->blocks.empty()); // nothing here meets the network target
}

const std::vector<PoolFault> &poolFaults()
{
    static const std::vector<PoolFault> table = {
        {"DisconnectInTheMiddleOfAJob", {}, [](PoolFaultTest &t) { t.server.closeConnections(); }, std::nullopt, "",
         kReconnecting, EngineState::paused, true},
        {"PoolGoneAfterADisconnect", {},
         [](PoolFaultTest &t) {
             t.server.stopListening();
             t.server.closeConnections();
         },
         std::nullopt, "could not reach the pool at {label}: Connection refused", kReconnecting, EngineState::paused},
        {"PoolNotListeningAtTheStart", [](PoolFaultTest &t) { t.server.stopListening(); }, {},
         "could not reach the pool at {label}: Connection refused", "", std::nullopt, EngineState::failed},
        {"GarbageLine", {}, [](PoolFaultTest &t) { t.server.sendLine("garbage"); }, std::nullopt,
         "the pool sent a line that is not JSON", kReconnecting, EngineState::paused, true},
        {"LineOfOneMebibytePlusOne", {},
         // Silent after it: an answer to a share would end the line and make it a line that is not JSON.
         [](PoolFaultTest &t) { t.server.sendRawAndFallSilent(QByteArray(kMaxLineLength + 1, 'x')); }, std::nullopt,
         "the pool sent a line longer than 1024 KiB", kReconnecting, EngineState::paused, true},
        {"ForeignPayoutInTheMiddleOfAJob", {},
         [](PoolFaultTest &t) { t.server.notify(t.job("2", {{1, kOtherScript}})); }, std::nullopt,
         "refused the pool's work: coinbase pays 1 sat to another script", std::nullopt, EngineState::failed},
        {"ForeignPayoutAsTheFirstJob", [](PoolFaultTest &t) { t.server.jobOnAuthorize = t.foreignJob("1"); }, {},
         std::nullopt, "refused the pool's work: coinbase does not pay this wallet", std::nullopt, EngineState::failed},
        {"NoNotify",
         [](PoolFaultTest &t) {
             t.server.jobOnAuthorize.reset();
             t.options.workDeadline = 300ms;
         },
         {}, std::nullopt, "the pool at {label} sent no work to mine", std::nullopt, EngineState::failed},
        {"AuthorizationRefused",
         [](PoolFaultTest &t) {
             t.server.authorizeResult = false;
             t.server.authorizeError = nlohmann::json::array({24, "unauthorized worker", nullptr});
         },
         {}, "the pool refused this address: unauthorized worker", "", std::nullopt, EngineState::failed},
        {"AuthorizationRefusedOnReconnect", {},
         [](PoolFaultTest &t) {
             t.server.authorizeResult = false;
             t.server.closeConnections();
         },
         std::nullopt, "the pool refused this address: the pool refused to authorize this address", std::nullopt,
         EngineState::failed},
        {"SubscribeReplyNeverComes", [](PoolFaultTest &t) { t.server.answerSubscribe = false; }, {},
         "could not reach the pool at {label}: the pool did not answer mining.subscribe", "", std::nullopt,
         EngineState::failed},
        {"AuthorizeReplyNeverComes", [](PoolFaultTest &t) { t.server.answerAuthorize = false; }, {},
         "could not reach the pool at {label}: the pool did not answer mining.authorize", "", std::nullopt,
         EngineState::failed},
        {"SubmitReplyNeverComes", {},
         [](PoolFaultTest &t) { t.server.submitAnswer = StratumTestServer::SubmitAnswer::hold; }, std::nullopt,
         "the pool did not answer mining.submit", std::nullopt, EngineState::running},
    };
    return table;
}

INSTANTIATE_TEST_SUITE_P(Matrix, PoolFaultTest, ::testing::ValuesIn(poolFaults()),
                         [](const ::testing::TestParamInfo<PoolFault> &info) { return std::string(info.param.name); });

} // namespace
} // namespace tamsel::stratum
