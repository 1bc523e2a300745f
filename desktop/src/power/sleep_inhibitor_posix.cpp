/*
 * Drives one login-manager sleep lock from the setter's flags.
 */
#include "power/sleep_inhibitor.h"

#include "power/logind_sleep_lock_posix.h"

#include <memory>

namespace tamsel::power {

SleepInhibitor::Setter systemSleepSetter()
{
    // Shared because std::function needs a copyable callable and a QObject cannot be copied.
    auto lock = std::make_shared<LogindSleepLock>();
    return [lock](std::uint32_t flags) {
        if (flags == kKeepSystemAwake)
            lock->hold();
        else
            lock->release();
    };
}

} // namespace tamsel::power
