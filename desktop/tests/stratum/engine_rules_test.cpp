// The engine's and the worker's pure rules, and the product's constants.
#include "mining/stratum/client.h"
#include "mining/stratum/engine.h"
#include "mining/stratum/worker.h"

#include <gtest/gtest.h>

namespace tamsel::stratum {
namespace {

using std::chrono::milliseconds;

TEST(EngineRules, TheProductKeepsItsDelaysAndLimits)
{
    // The expected values are written out as literals, so changing a default or a limit fails here
    // until this test is changed with it.
    const StratumEngineOptions defaults;
    EXPECT_EQ(defaults.reconnectDelays,
              (std::vector<milliseconds>{milliseconds(5000), milliseconds(10000), milliseconds(20000),
                                         milliseconds(30000), milliseconds(60000)}));
    EXPECT_EQ(defaults.workDeadline, milliseconds(20000));
    EXPECT_EQ(defaults.statsTick, milliseconds(1000));
    EXPECT_EQ(defaults.submitGap, milliseconds(60));
    EXPECT_EQ(defaults.connectTimeout, milliseconds(10000));
    EXPECT_EQ(defaults.requestTimeout, milliseconds(30000));
    EXPECT_EQ(defaults.workerReadyTimeout, milliseconds(30000));
    // 2^32 is the full range of a 32-bit nonce, so a header is used up before its extranonce
    // rotates.
    EXPECT_EQ(defaults.noncesPerHeader, std::uint64_t{1} << 32);
    EXPECT_EQ(defaults.poolPassword, "x");
    EXPECT_EQ(kMaxWaitingSubmissions, 2);
    EXPECT_EQ(kMaxWaitingProbes, 9u);
    EXPECT_EQ(kMaxLineLength, 1048576);
    EXPECT_EQ(userAgent(), "tamsel-pc/1.0.2");
}

TEST(EngineRules, ReconnectWaitsGrowThenStayAtTheLast)
{
    const std::vector<milliseconds> delays = StratumEngineOptions{}.reconnectDelays;
    // Attempts count from 0. With five delays, attempts 5 and 6 lie past the end and repeat the
    // last one, 60 s.
    const std::vector<long> seconds = {5, 10, 20, 30, 60, 60, 60};
    for (int attempt = 0; attempt < static_cast<int>(seconds.size()); ++attempt)
        EXPECT_EQ(detail::reconnectDelay(delays, attempt), milliseconds(seconds[attempt] * 1000)) << attempt;
}

TEST(EngineRules, BatchSizeAimsAtSevenTenthsOfDutySeconds)
{
    // 8 hashes in 4000 µs would make 1400 in the aimed-at 700,000 µs. The result fits a blend of
    // 70% of that and 30% of the old size: 980 + 2.4, cut to 982.
    EXPECT_EQ(detail::tunedBatchSize(8, 8, 4000, 1.0), 982u);
    EXPECT_EQ(detail::tunedBatchSize(8, 8, 1000, 1.0), 8u); // too short to measure
    EXPECT_EQ(detail::tunedBatchSize(8, 0, 5000, 1.0), 8u);
    EXPECT_EQ(detail::tunedBatchSize(8, 1, 1'000'000, 1.0), 4u);          // limited below
    // 1001 µs is just long enough to count, where 1000 µs above is not.
    EXPECT_EQ(detail::tunedBatchSize(60000, 70000, 1001, 1.0), 65536u);  // limited above
    EXPECT_EQ(detail::batchTimeUs(1.0), 700000);
    EXPECT_EQ(detail::batchTimeUs(0.5), 350000);
    EXPECT_EQ(detail::batchTimeUs(0.05), 50000); // 35,000 raised to the minimum
}

TEST(EngineRules, DutyRestKeepsTheHashingShare)
{
    // Rest is busy time × (1 - duty) / duty: at a duty of 0.25, 300,000 µs of hashing call for
    // 900,000 µs of rest. Full duty or no work gives none.
    EXPECT_EQ(detail::dutyRestMicros(300000, 0.5), 300000);
    EXPECT_EQ(detail::dutyRestMicros(300000, 0.25), 900000);
    EXPECT_EQ(detail::dutyRestMicros(50000, 0.05), 950000);
    EXPECT_EQ(detail::dutyRestMicros(300000, 1.0), 0);
    EXPECT_EQ(detail::dutyRestMicros(0, 0.5), 0);
}

TEST(EngineRules, ShortReasonDropsThePeerAddress)
{
    EXPECT_EQ(detail::shortReason("Connection refused, address = 127.0.0.1, port = 1"), "Connection refused");
    // Cutting here would leave an empty reason, so the text is kept whole.
    EXPECT_EQ(detail::shortReason(", address = x"), ", address = x");
    EXPECT_EQ(detail::shortReason("the pool did not answer mining.submit"), "the pool did not answer mining.submit");
}

} // namespace
} // namespace tamsel::stratum
