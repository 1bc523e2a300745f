// tamsel-miner as a real process mining on a local Stratum pool.
#include "miner_process.h"

#include "mining/work_check.h"
#include "mining/worker_thread.h"
#include "stratum_test_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

using namespace std::chrono_literals;
using tamsel::miner::testing::MinerProcess;
using tamsel::miner::testing::waitFor;
using tamsel::testing::PoolJob;
using tamsel::testing::StratumTestServer;
using tamsel::testing::TestOutput;
using ::testing::Contains;
using ::testing::HasSubstr;

constexpr std::int64_t kHeight = 321;
// In sat; the tests expect it printed as 50 TMSL, which makes one TMSL 100,000,000 sat.
constexpr std::int64_t kReward = 5'000'000'000;
// About one hash in sixteen meets the share target of this difficulty.
constexpr double kEasyDifficulty = 1.0 / 4096;
const tamsel::Bytes kCommitment{0x6a, 0x24, 0xaa, 0x21, 0xa9, 0xed};

// Follows one run from start to end: the pool hands out a job, a share that is also a block gets
// its own output line, status lines keep coming, and SIGTERM leads to an orderly exit with code 0.
TEST(MinerPoolTest, MinesOnThePoolReportsABlockAndEndsItsWorkersOnTerminate)
{
    const std::string address = tamsel::testing::testAddress(7);
    StratumTestServer pool;
    pool.listen();
    pool.difficultyOnAuthorize = kEasyDifficulty;
    PoolJob job;
    job.nbitsHex = "207fffff"; // about every other share is also a block
    // The whole reward goes to the miner's own address and the second output carries 0 sat. The
    // amount matters: the next test shows that even 1 sat to another script gets the job refused.
    job.coinbase = tamsel::testing::coinbaseHalves(
        kHeight, {TestOutput{kReward, *tamsel::mining::scriptForAddress(address)}, TestOutput{0, kCommitment}},
        4 + pool.extranonce2Size);
    pool.jobOnAuthorize = job;

    MinerProcess miner;
    // A line every 200 ms instead of every 10 s keeps the wait for two status lines short.
    miner.setEnvironment("TAMSEL_MINER_STATUS_MS", "200");
    miner.start({"--address", QString::fromStdString(address), "--target", "pool", "--pool",
                 QString::fromStdString(pool.endpoint().label()), "--cpu", "10"});

    ASSERT_TRUE(miner.waitForOutput("block found: ")) << miner.output() << miner.errors();
    EXPECT_THAT(miner.output(), HasSubstr("block found: height " + std::to_string(kHeight) + ", txid "));
    EXPECT_THAT(miner.output(), HasSubstr(", reward 50 TMSL"));
    // Many shares meet only the easier share target, so the first one that also meets the network
    // target is looked up and its txid compared with the printed one.
    const auto blockShare = std::find_if(pool.shares().begin(), pool.shares().end(),
                                         [](const auto &share) { return share.meetsNetworkTarget; });
    ASSERT_NE(blockShare, pool.shares().end());
    EXPECT_THAT(miner.output(), HasSubstr("txid " + blockShare->coinbaseTxid));
    // Two matches show that the line repeats. The closing bar ends the label, so port 3333 cannot
    // match a longer one such as 33335.
    ASSERT_TRUE(waitFor([&] { return miner.countOutput(" mining pool " + pool.endpoint().label() + " | ") >= 2; },
                        20s))
        << miner.output();
    // Read while the miner still runs, since its thread list goes away with it. Linux keeps 15
    // characters of a thread name and this one has 16, so the expected name is fitted the same
    // way.
    EXPECT_THAT(miner.threadNames(), Contains(tamsel::mining::fitThreadName("tamsel-stratum-0")));

    miner.signal(SIGTERM);
    ASSERT_TRUE(miner.waitForExit()) << miner.output();
    // waitForExit() is also true after a crash, and the exit code means something only after a
    // normal exit, so the kind of exit is checked first.
    EXPECT_FALSE(miner.crashed());
    EXPECT_EQ(miner.exitCode(), 0) << miner.errors();
    EXPECT_THAT(miner.output(), HasSubstr("stopped; all hashing threads ended"));
}

// A job that pays someone else must stop the miner by itself: no signal is sent here, and the exit
// code is 1 rather than 0.
TEST(MinerPoolTest, AnEngineThatFailsWhileMiningEndsTheProgramWithCodeOne)
{
    const std::string address = tamsel::testing::testAddress(7);
    StratumTestServer pool;
    pool.listen();
    PoolJob job;
    // Twenty-two bytes of value 9; the test only needs a script that differs from the one of the
    // miner's address.
    const tamsel::Bytes someoneElse(22, 9);
    job.coinbase = tamsel::testing::coinbaseHalves(
        kHeight, {TestOutput{kReward, *tamsel::mining::scriptForAddress(address)}, TestOutput{1, someoneElse}},
        4 + pool.extranonce2Size);
    pool.jobOnAuthorize = job;

    MinerProcess miner;
    miner.start({"--address", QString::fromStdString(address), "--target", "pool", "--pool",
                 QString::fromStdString(pool.endpoint().label()), "--cpu", "10"});
    ASSERT_TRUE(miner.waitForExit()) << miner.output();
    EXPECT_EQ(miner.exitCode(), 1);
    EXPECT_THAT(miner.errors(), HasSubstr("mining stopped: refused the pool's work: coinbase pays 1 sat to another script"));
    EXPECT_THAT(miner.output(), HasSubstr(" failed pool " + pool.endpoint().label()));
    // The refusal has to come before any hashing result goes out, so the pool must not have seen a
    // share.
    EXPECT_EQ(pool.shares().size(), 0u);
}

// No --target is given, so the automatic default applies: the pool is tried first and the server
// takes over when it does not start.
TEST(MinerPoolTest, AutoFallsBackToTheServerWhenThePoolIsDown)
{
    StratumTestServer pool;
    pool.listen();
    const std::string label = pool.endpoint().label();
    // The label is taken while the pool listens and the port is given up afterwards, which leaves
    // a well-formed address where nobody answers.
    pool.stopListening();

    MinerProcess miner;
    miner.setEnvironment("TAMSEL_MINER_STATUS_MS", "200");
    // An API server that is not there either: the server engine still starts
    // and reports its failing requests in the status line.
    miner.start({"--address", QString::fromStdString(tamsel::testing::testAddress(7)), "--pool",
                 QString::fromStdString(label), "--server", "https://127.0.0.1:9", "--cpu", "10"});
    ASSERT_TRUE(miner.waitForOutput("mining server https://127.0.0.1:9 |")) << miner.output() << miner.errors();
    EXPECT_THAT(miner.output(), HasSubstr("the pool did not start; mining through the API server instead"));
    miner.signal(SIGINT);
    ASSERT_TRUE(miner.waitForExit());
    EXPECT_EQ(miner.exitCode(), 0);
}

} // namespace
