// The sleep inhibitor against the real SetThreadExecutionState: acquire
// leaves the thread's execution state at ES_CONTINUOUS | ES_SYSTEM_REQUIRED,
// release at ES_CONTINUOUS alone, and the system setter is called with
// exactly those flags.
#include "power/sleep_inhibitor.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <vector>

namespace {

using tamsel::power::kAllowSleep;
using tamsel::power::kKeepSystemAwake;
using tamsel::power::SleepInhibitor;
using tamsel::power::systemSleepSetter;

static_assert(kKeepSystemAwake == (ES_CONTINUOUS | ES_SYSTEM_REQUIRED));
static_assert(kAllowSleep == ES_CONTINUOUS);

// The state the last continuous call left; asking with the same flags keeps it.
EXECUTION_STATE currentState(EXECUTION_STATE keep)
{
    return SetThreadExecutionState(keep);
}

TEST(SleepInhibitor, AcquireAndReleaseSetTheExecutionState)
{
    SleepInhibitor inhibitor;
    inhibitor.acquire();
    EXPECT_EQ(currentState(kKeepSystemAwake), kKeepSystemAwake);
    inhibitor.release();
    EXPECT_EQ(currentState(kAllowSleep), kAllowSleep);

    // Mining again after a stop holds the system awake again.
    inhibitor.acquire();
    EXPECT_EQ(currentState(kKeepSystemAwake), kKeepSystemAwake);
    inhibitor.release();
    EXPECT_EQ(currentState(kAllowSleep), kAllowSleep);
}

TEST(SleepInhibitor, TheSystemSetterIsCalledOncePerChange)
{
    std::vector<std::uint32_t> calls;
    const SleepInhibitor::Setter system = systemSleepSetter();
    SleepInhibitor inhibitor([&](std::uint32_t flags) {
        calls.push_back(flags);
        system(flags);
    });

    inhibitor.release(); // not held: no call
    inhibitor.acquire();
    inhibitor.acquire();
    EXPECT_EQ(currentState(kKeepSystemAwake), kKeepSystemAwake);
    inhibitor.release();
    inhibitor.release();
    EXPECT_EQ(currentState(kAllowSleep), kAllowSleep);

    EXPECT_EQ(calls, (std::vector<std::uint32_t>{kKeepSystemAwake, kAllowSleep}));
}

} // namespace
