#include "mining/worker_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <thread>

namespace tamsel::mining {
namespace {

TEST(WorkerThreadTest, LongNamesKeepTheirIndex)
{
    struct Case {
        std::string given;
        std::string held;
    };
    const Case cases[] = {
        {"tamsel-miner-3", "tamsel-miner-3"},
        {"tamsel-stratum-0", "tamsel-stratu-0"},
        {"tamsel-stratum-12", "tamsel-strat-12"},
        {"x-abcdefghijklmnopq", "x-abcdefghijklm"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fitThreadName(c.given), c.held) << c.given;
}

TEST(WorkerThreadTest, NamesTheRunningThread)
{
    std::string seen;
    std::thread worker([&seen] {
        setCurrentThreadName("tamsel-stratum-7");
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        seen = buffer;
    });
    worker.join();
    EXPECT_EQ(seen, "tamsel-stratu-7");
}

} // namespace
} // namespace tamsel::mining
