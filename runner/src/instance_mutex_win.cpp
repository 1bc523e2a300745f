/*
 * Tells the first running copy from later ones by a named mutex, and searches the top-level
 * windows for the one the first copy marked. Mutex name and marker name both come from the
 * caller's key, so copies with different keys neither block nor find each other.
 */
#include "instance_mutex_win.h"

#include <cwchar>

namespace tamsel::runner {

namespace {

constexpr wchar_t kLocalNamespace[] = L"Local\\";
constexpr wchar_t kMarkerPrefix[] = L"TamselPC.MainWindow.";
// Long enough to tell "Tamsel" from any longer title.
constexpr int kTitleBuffer = 16;

struct Search {
    const std::wstring &marker;
    HWND found = nullptr;
};

BOOL CALLBACK findMarked(HWND hwnd, LPARAM param)
{
    auto *search = reinterpret_cast<Search *>(param);
    wchar_t title[kTitleBuffer] = {};
    // At most 15 characters fit; a longer title is cut but still differs from "Tamsel".
    if (GetWindowTextW(hwnd, title, kTitleBuffer) == 0 || std::wcscmp(title, kMainWindowTitle) != 0)
        return TRUE;
    if (!GetPropW(hwnd, search->marker.c_str()))
        return TRUE;
    search->found = hwnd;
    return FALSE;
}

} // namespace

MutexClaim claimInstanceMutex(const std::wstring &key, HANDLE &handle)
{
    const std::wstring name = kLocalNamespace + key;
    handle = CreateMutexW(nullptr, TRUE, name.c_str());
    if (!handle)
        return MutexClaim::Unavailable;
    // CreateMutexW also returns a handle for an existing mutex, so only the error code, read
    // before any other call, tells the two apart.
    return GetLastError() == ERROR_ALREADY_EXISTS ? MutexClaim::AlreadyRunning : MutexClaim::First;
}

std::wstring windowMarkerName(const std::wstring &key)
{
    return kMarkerPrefix + key;
}

HWND findMarkedWindow(const std::wstring &marker)
{
    Search search{marker};
    EnumWindows(findMarked, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void bringWindowForward(HWND window)
{
    ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
}

} // namespace tamsel::runner
