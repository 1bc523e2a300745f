// Keeps the computer from going to sleep for being idle while mining, and hands
// power management back when mining ends. The display may still turn off.
// Not counted: any number of acquire() calls is undone by one release().
#pragma once

#include <cstdint>
#include <functional>

namespace tamsel::power {

// The Windows execution-state flags passed to the setter.
inline constexpr std::uint32_t kKeepSystemAwake = 0x80000001; // ES_CONTINUOUS | ES_SYSTEM_REQUIRED
inline constexpr std::uint32_t kAllowSleep = 0x80000000;      // ES_CONTINUOUS

class SleepInhibitor {
public:
    // Called with the flags; its result is of no interest.
    using Setter = std::function<void(std::uint32_t flags)>;

    // Uses systemSleepSetter().
    SleepInhibitor();
    explicit SleepInhibitor(Setter setter);

    // Keeps the system awake; nothing when already held. An error of the
    // setter (the system function cannot be found) is thrown and nothing is held.
    void acquire();

    // Lets the system sleep again; nothing when not held.
    void release();

    bool held() const { return _held; }

private:
    Setter _setter;
    bool _held = false;
};

// The platform's setter. Windows: SetThreadExecutionState from kernel32.dll in
// the system folder, bound at the first call. Linux: a sleep lock of the login
// manager over the system D-Bus when one answers, otherwise nothing; it never
// blocks and never fails.
SleepInhibitor::Setter systemSleepSetter();

} // namespace tamsel::power
