// The first running copy of the program for the signed-in user: a named
// mutex in the session's local namespace marks it, and a property on its main
// window lets a later copy find that window. Plain Win32.
#pragma once

#include <windows.h>

#include <string>

namespace tamsel::runner {

// The main window's title, which the search for the first copy's window needs.
inline constexpr wchar_t kMainWindowTitle[] = L"Tamsel";

enum class MutexClaim {
    First,          // this process now owns the mutex
    AlreadyRunning, // another process made it first
    Unavailable,    // it could not be made at all
};

// Creates or opens the mutex "Local\" + key, asking for initial ownership.
// `handle` receives the mutex handle (null when Unavailable); the caller
// closes it: at the end of the run when First, at once when AlreadyRunning.
MutexClaim claimInstanceMutex(const std::wstring &key, HANDLE &handle);

// The window property by which a first copy marks its main window.
std::wstring windowMarkerName(const std::wstring &key);

// The top-level window titled kMainWindowTitle that carries the marker, or null.
HWND findMarkedWindow(const std::wstring &marker);

// Shows the window restored (also from minimised) and brings it to the front.
void bringWindowForward(HWND window);

} // namespace tamsel::runner
