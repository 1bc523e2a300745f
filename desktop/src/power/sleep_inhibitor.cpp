/*
 * Calls the setter only when the held state changes, and flips the flag after the call, so a
 * throwing setter can be retried.
 */
#include "power/sleep_inhibitor.h"

namespace tamsel::power {

SleepInhibitor::SleepInhibitor() : SleepInhibitor(systemSleepSetter()) {}

SleepInhibitor::SleepInhibitor(Setter setter) : _setter(std::move(setter)) {}

void SleepInhibitor::acquire()
{
    if (_held)
        return;
    _setter(kKeepSystemAwake);
    _held = true;
}

void SleepInhibitor::release()
{
    if (!_held)
        return;
    _setter(kAllowSleep);
    _held = false;
}

} // namespace tamsel::power
