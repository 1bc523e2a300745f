#include "power/sleep_inhibitor.h"

#include "win/system_library.h"

#include <windows.h>

namespace tamsel::power {

SleepInhibitor::Setter systemSleepSetter()
{
    return [](std::uint32_t flags) {
        using SetThreadExecutionStateFunction = DWORD(WINAPI *)(DWORD);
        // Looked up once, at the first call, and bound for the life of the
        // process; a failed lookup throws and is tried again next time.
        static const auto setThreadExecutionState = reinterpret_cast<SetThreadExecutionStateFunction>(
            win::openSystemLibrary("kernel32.dll").symbol("SetThreadExecutionState"));
        setThreadExecutionState(flags);
    };
}

} // namespace tamsel::power
