/*
 * Checks the arithmetic behind mining apart from any server or worker: how a percentage becomes
 * threads and a duty share, how the hash rate is averaged, and how a worker sizes its batches,
 * rests and divides the nonces. The last tests pin the default timings and the limits the engine
 * puts on its constructor arguments.
 */
#include "mining/engine.h"
#include "mining/hashrate_window.h"
#include "mining/solo_worker.h"
#include "mining/thread_plan.h"

#include <gtest/gtest.h>

namespace tamsel::mining {
namespace {

using namespace std::chrono_literals;

TEST(ThreadPlan, PlanForPercent)
{
    struct Row {
        int percent, cores, threads;
        double duty;
    };
    // With x = percent × cores / 100, the plan takes x rounded up as threads and x / threads as
    // duty. For 33 % of 16, x is 5.28, so 6 threads each work 88 % of the time.
    const Row rows[] = {
        {30, 8, 3, 0.8},     // x = 2.4
        {5, 1, 1, 0.1},      // raised to 10 %
        {100, 6, 6, 1.0},
        {150, 4, 4, 1.0},    // lowered to 100 %
        {10, 2, 1, 0.2},
        {50, 3, 2, 0.75},    // x = 1.5
        {10, 0, 1, 0.1},     // no processor count: one
        {33, 16, 6, 5.28 / 6},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.percent) + "% of " + std::to_string(row.cores));
        const ThreadPlan plan = planForPercent(row.percent, row.cores);
        EXPECT_EQ(plan.threads, row.threads);
        EXPECT_NEAR(plan.duty, row.duty, 1e-12);
    }
    // Without a second argument the machine's own processor count is used.
    EXPECT_EQ(planForPercent(100).threads, logicalProcessors());
    // A tiny share still hashes a little: duty never falls below 0.05.
    EXPECT_DOUBLE_EQ(planForPercent(10, 1).duty, 0.1);
}

TEST(HashrateWindow, SlidingSixtySecondsWithATwoSecondFloor)
{
    using Clock = HashrateWindow::Clock;
    const Clock::time_point t0{};
    HashrateWindow window;
    EXPECT_EQ(window.rate(t0 + 10s), 0.0);

    window.add(t0 + 10s, 100);
    EXPECT_DOUBLE_EQ(window.rate(t0 + 10s + 500ms), 50.0); // window raised to 2 s

    window.add(t0 + 15s, 900);
    // The span runs from the oldest sample kept to now, here from 10 s to 20 s.
    EXPECT_DOUBLE_EQ(window.rate(t0 + 20s), 100.0); // 1000 hashes over 10 s

    // A sample leaves only when it is more than 60 s old.
    EXPECT_DOUBLE_EQ(window.rate(t0 + 70s), 1000.0 / 60.0);
    // The first sample is now 60.001 s old and drops out, so the span starts at the second one:
    // 70.001 - 15 = 55.001 s.
    EXPECT_DOUBLE_EQ(window.rate(t0 + 70s + 1ms), 900.0 / 55.001);
    EXPECT_EQ(window.rate(t0 + 76s), 0.0);
}

TEST(SoloWorker, BatchArithmetic)
{
    // The target is 700 ms times the duty, but at least 50 ms.
    EXPECT_EQ(solo::batchTargetMicros(1.0), 700'000);
    EXPECT_EQ(solo::batchTargetMicros(0.5), 350'000);
    EXPECT_EQ(solo::batchTargetMicros(0.05), 50'000); // 35,000 raised to the minimum

    // The rest is scan × (1 - duty) / duty, which makes the scan the wanted share of the whole
    // cycle. At full duty it is 0.
    EXPECT_EQ(solo::restMicros(50'000, 0.05), 950'000); // 19 times the scan
    EXPECT_EQ(solo::restMicros(200'000, 0.5), 200'000);
    EXPECT_EQ(solo::restMicros(200'000, 1.0), 0);
    EXPECT_EQ(solo::restMicros(0, 0.5), 0);

    // 8 hashes in 8 ms aim at 700 ms: 0.7 × 700 + 0.3 × 8 = 492.4.
    EXPECT_EQ(solo::nextBatchSize(8, 700'000, 8, 8'000), 492u);
    EXPECT_EQ(solo::nextBatchSize(8, 700'000, 8, 1'000), 8u);   // too short a scan to judge
    EXPECT_EQ(solo::nextBatchSize(8, 700'000, 0, 8'000), 8u);   // a failed scan
    // One hash per second for 50 ms gives 0.05, so the mix is 0.7 × 0.05 + 0.3 × 8 = 2.435, which
    // is raised to 4.
    EXPECT_EQ(solo::nextBatchSize(8, 50'000, 1, 1'000'000), 4u); // at least 4
    EXPECT_EQ(solo::nextBatchSize(65'536, 700'000, 1'000'000, 2'000), 65'536u); // at most 65,536
}

TEST(SoloWorker, NonceSpansCoverTheSpace)
{
    EXPECT_EQ(solo::nonceSpan(0, 1).from, 0u);
    // A single worker gets one nonce fewer than the full 2 to the 32nd.
    EXPECT_EQ(solo::nonceSpan(0, 1).count, 0xFFFFFFFFu); // 0 .. 0xFFFFFFFE

    EXPECT_EQ(solo::nonceSpan(0, 2).from, 0u);
    EXPECT_EQ(solo::nonceSpan(0, 2).count, 0x80000000u);
    EXPECT_EQ(solo::nonceSpan(1, 2).from, 0x80000000u);
    EXPECT_EQ(solo::nonceSpan(1, 2).count, 0x80000000u);

    for (int workers : {3, 7, 64}) {
        // The end of the last span is 2 to the 32nd, which needs more than 32 bits. Neither 3 nor
        // 7 divides it, so the spans must share out a remainder without a gap or an overlap.
        std::uint64_t next = 0;
        for (int i = 0; i < workers; ++i) {
            const solo::NonceSpan span = solo::nonceSpan(i, workers);
            EXPECT_EQ(span.from, next) << workers;
            next += span.count;
        }
        EXPECT_EQ(next, 0x1'0000'0000ULL) << workers;
    }
}

TEST(MiningEngine, ProductTiming)
{
    const EngineTiming timing;
    EXPECT_EQ(timing.helloTimeout, 30s);
    EXPECT_EQ(timing.fetchGap, 1200ms);
    EXPECT_EQ(timing.statsInterval, 2s);
    EXPECT_EQ(timing.refusedRetry, 30s);
    EXPECT_EQ(timing.failedFetchRetry, 5s);
    EXPECT_EQ(timing.afterSubmit, 250ms);
    EXPECT_EQ(timing.refreshSecond, 1s);
    EXPECT_EQ(timing.apiTimeout, 60s);
}

TEST(MiningEngine, ConstructionClampsAndStaysStopped)
{
    MiningEngine engine("snk1q", "https://api.example.org", std::nullopt, 0, 0.01);
    EXPECT_EQ(engine.state(), EngineState::stopped);
    // A thread count of 0 is raised to one, and the duty is held between 0.05 and 1.
    EXPECT_EQ(engine.threads(), 1);
    EXPECT_DOUBLE_EQ(engine.duty(), 0.05);
    MiningEngine busy("snk1q", "https://api.example.org", std::nullopt, 4, 3.0);
    EXPECT_DOUBLE_EQ(busy.duty(), 1.0);
}

} // namespace
} // namespace tamsel::mining
