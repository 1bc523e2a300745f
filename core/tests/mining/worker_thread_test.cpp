/*
 * Checks how thread names are shortened, that a running thread takes the shortened name, and that
 * lowering priority leaves the calling test thread's policy alone. The last two tests act inside a
 * fresh thread and join it before reading what it saw, so the captured locals need no lock.
 */
#include "mining/worker_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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
    // Linux holds 15 characters plus the terminator. The 17 characters of tamsel-stratum-12 lose
    // two from the middle to keep "-12"; the last name has no numeric ending and is cut at the
    // end.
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

// The idle class where the system grants it, else the weakest nice value;
// either way for the calling thread alone.
TEST(WorkerThreadTest, LowersThePriorityOfTheCallingThreadOnly)
{
    const int callerPolicy = sched_getscheduler(0);
    int workerPolicy = -1;
    int workerNice = 0;
    std::thread worker([&] {
        lowerCurrentThreadPriority();
        workerPolicy = sched_getscheduler(0);
        // Linux keeps nice values per thread, so the thread id is passed to ask about this worker.
        workerNice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    });
    worker.join();
    EXPECT_TRUE(workerPolicy == SCHED_IDLE || workerNice == 19) << "policy " << workerPolicy << ", nice " << workerNice;
    EXPECT_EQ(sched_getscheduler(0), callerPolicy);
}

} // namespace
} // namespace tamsel::mining
