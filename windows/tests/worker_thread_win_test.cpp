// Hashing-worker threads under Windows: the name the system shows and the
// idle priority, set on the worker's own thread and no other.
#include "mining/worker_thread.h"
#include "win_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <thread>

namespace {

using GetDescription = HRESULT(WINAPI *)(HANDLE, PWSTR *);

// The description of a thread, or nullopt when the system has no descriptions.
std::optional<std::wstring> threadDescription(HANDLE thread)
{
    // Looked up once, on the first call; initialising a function's static is thread-safe, so the
    // main thread and the workers can share it.
    static const auto get =
        tamsel::wintest::systemFunction<GetDescription>(L"kernel32.dll", "GetThreadDescription");
    if (!get)
        return std::nullopt;
    PWSTR text = nullptr;
    // A failed query also gives nullopt, while a thread without a name gives an empty string.
    if (FAILED(get(thread, &text)))
        return std::nullopt;
    std::wstring out = text ? text : L"";
    // The system allocates the text and the caller frees it, so it is copied into out first.
    LocalFree(text);
    return out;
}

bool systemHasThreadDescriptions()
{
    return threadDescription(GetCurrentThread()).has_value();
}

class WorkerThreadName : public testing::TestWithParam<const char *> {};

TEST_P(WorkerThreadName, IsShownWholeForTheWorkerThreadOnly)
{
    if (!systemHasThreadDescriptions())
        GTEST_SKIP() << "this Windows has no thread descriptions";
    const std::string name = GetParam();
    // Compared again at the end, so the test holds whatever name the main thread has.
    const std::optional<std::wstring> mainBefore = threadDescription(GetCurrentThread());

    std::optional<std::wstring> seen;
    std::thread worker([&] {
        tamsel::mining::setCurrentThreadName(name);
        // Has to run inside the worker: GetCurrentThread returns a pseudo handle that means
        // whichever thread uses it.
        seen = threadDescription(GetCurrentThread());
    });
    // The join also makes seen, written by the worker, safe to read here.
    worker.join();

    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(tamsel::wintest::narrow(*seen), name);
    EXPECT_EQ(threadDescription(GetCurrentThread()), mainBefore);
}

// Windows keeps names longer than Linux's 15 characters; nothing is cut.
INSTANTIATE_TEST_SUITE_P(Names, WorkerThreadName,
                         testing::Values("tamsel-miner-0", "tamsel-stratum-7",
                                         "tamsel-stratum-123456"));

TEST(WorkerThreadName, RenamingReplacesTheEarlierName)
{
    if (!systemHasThreadDescriptions())
        GTEST_SKIP() << "this Windows has no thread descriptions";
    std::optional<std::wstring> seen;
    std::thread worker([&] {
        tamsel::mining::setCurrentThreadName("tamsel-miner-10");
        // One character shorter than the first name, so a leftover "0" would show up as
        // "tamsel-miner-20".
        tamsel::mining::setCurrentThreadName("tamsel-miner-2");
        seen = threadDescription(GetCurrentThread());
    });
    worker.join();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(tamsel::wintest::narrow(*seen), "tamsel-miner-2");
}

TEST(WorkerThreadPriority, DropsToIdleForTheCallingThreadOnly)
{
    const int mainBefore = GetThreadPriority(GetCurrentThread());
    // Neither expected value equals this one, so a reading that was never taken fails the checks.
    int before = THREAD_PRIORITY_ERROR_RETURN;
    int after = THREAD_PRIORITY_ERROR_RETURN;
    std::thread worker([&] {
        before = GetThreadPriority(GetCurrentThread());
        tamsel::mining::lowerCurrentThreadPriority();
        after = GetThreadPriority(GetCurrentThread());
    });
    worker.join();

    // A new thread starts at normal priority whatever its creator has, so the drop to idle comes
    // from the call between the two readings.
    EXPECT_EQ(before, THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(after, THREAD_PRIORITY_IDLE);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), mainBefore);
}

} // namespace
