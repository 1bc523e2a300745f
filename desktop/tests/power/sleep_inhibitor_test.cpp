/*
 * Checks when SleepInhibitor calls its setter and what held() reports afterwards. A recording or
 * throwing setter replaces the platform's in the first two tests, which makes repeated, unmatched
 * and failed calls visible; the last test uses the default setter.
 */
#include "power/sleep_inhibitor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace tamsel::power;

namespace {
struct Recorder {
    std::vector<std::uint32_t> calls;
    SleepInhibitor::Setter setter()
    {
        // The setter points back to this recorder, so the recorder must stay in place and outlive
        // the inhibitor that uses it.
        return [this](std::uint32_t flags) { calls.push_back(flags); };
    }
};
} // namespace

TEST(SleepInhibitor, CallSequences)
{
    struct Case {
        const char *name;
        std::vector<char> steps; // 'a' acquire, 'r' release
        std::vector<std::uint32_t> calls;
        bool held;
    };
    // Calls are not counted as nested: after two acquires one release is enough, giving one
    // 0x80000001 and one 0x80000000. A release with nothing held reaches the setter not at all.
    const std::vector<Case> cases = {
        {"acquire twice, release once", {'a', 'a', 'r'}, {0x80000001, 0x80000000}, false},
        {"release on a fresh inhibitor", {'r'}, {}, false},
        {"release twice", {'a', 'r', 'r'}, {0x80000001, 0x80000000}, false},
        {"stop and start again", {'a', 'r', 'a'}, {0x80000001, 0x80000000, 0x80000001}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        SleepInhibitor inhibitor(recorder.setter());
        EXPECT_FALSE(inhibitor.held());
        for (char step : c.steps)
            step == 'a' ? inhibitor.acquire() : inhibitor.release();
        EXPECT_EQ(recorder.calls, c.calls);
        EXPECT_EQ(inhibitor.held(), c.held);
    }
}

TEST(SleepInhibitor, AFailingSetterHoldsNothing)
{
    int calls = 0;
    SleepInhibitor inhibitor([&](std::uint32_t) {
        // Counted before the throw, so failed attempts are included.
        ++calls;
        throw std::runtime_error("SetThreadExecutionState was not found in \"kernel32.dll\".");
    });
    EXPECT_THROW(inhibitor.acquire(), std::runtime_error);
    EXPECT_FALSE(inhibitor.held());
    inhibitor.release(); // nothing held, so no call
    EXPECT_EQ(calls, 1);
    // The failure is not remembered: a second acquire tries the setter again, which brings the
    // count to 2.
    EXPECT_THROW(inhibitor.acquire(), std::runtime_error);
    EXPECT_EQ(calls, 2);
}

TEST(SleepInhibitor, ThePlatformSetterNeverFailsTheCaller)
{
    // On a machine without a login manager (CI, containers) this does nothing.
    SleepInhibitor inhibitor;
    EXPECT_NO_THROW(inhibitor.acquire());
    EXPECT_TRUE(inhibitor.held());
    EXPECT_NO_THROW(inhibitor.release());
    EXPECT_FALSE(inhibitor.held());
}
