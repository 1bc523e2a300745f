#include "mining/worker_thread.h"

#include <windows.h>

#include <string>

namespace tamsel::mining {

std::string fitThreadName(const std::string &name)
{
    return name; // Windows thread descriptions have no short limit.
}

void setCurrentThreadName(const std::string &name)
{
    // SetThreadDescription exists from Windows 10 1607 on; look it up so older
    // systems still run.
    using SetDescription = HRESULT(WINAPI *)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel)
        return;
    auto setDescription = reinterpret_cast<SetDescription>(
        reinterpret_cast<void *>(GetProcAddress(kernel, "SetThreadDescription")));
    if (!setDescription)
        return;
    std::wstring wide(name.begin(), name.end());
    setDescription(GetCurrentThread(), wide.c_str());
}

void lowerCurrentThreadPriority()
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
}

} // namespace tamsel::mining
