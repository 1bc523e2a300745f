#include "region.h"

#include <windows.h>

namespace typ {
namespace {

// Large pages need the "lock pages in memory" privilege enabled in the
// process token. The library only looks; it never enables a privilege.
bool lockMemoryPrivilegeHeld()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    BOOL held = FALSE;
    LUID luid;
    if (LookupPrivilegeValueW(nullptr, L"SeLockMemoryPrivilege", &luid)) {
        PRIVILEGE_SET required = {};
        required.PrivilegeCount = 1;
        required.Control = PRIVILEGE_SET_ALL_NECESSARY;
        required.Privilege[0].Luid = luid;
        required.Privilege[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!PrivilegeCheck(token, &required, &held))
            held = FALSE;
    }
    CloseHandle(token);
    return held != FALSE;
}

void *allocateLarge(std::size_t bytes)
{
    const SIZE_T page = GetLargePageMinimum();
    if (page == 0 || !lockMemoryPrivilegeHeld())
        return nullptr;
    const SIZE_T length = (bytes + page - 1) / page * page;
    return VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE);
}

} // namespace

void *allocateRegion(std::size_t bytes, Pages pages)
{
    if (pages == Pages::Large) {
        if (void *p = allocateLarge(bytes))
            return p;
    }
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void freeRegion(void *base, std::size_t)
{
    VirtualFree(base, 0, MEM_RELEASE);
}

} // namespace typ
