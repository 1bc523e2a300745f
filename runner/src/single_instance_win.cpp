// Windows: the named mutex "Local\tamsel-pc.instance" marks the first copy; a
// later copy finds the first copy's window by its title and a property the
// first copy sets on it, restores it and brings it to the foreground.
#include "single_instance.h"

#include <QWidget>

#include <windows.h>

#include <cwchar>
#include <iterator>
#include <string>

namespace tamsel::runner {

namespace {

constexpr wchar_t kWindowTitleW[] = L"Tamsel";

std::wstring markerName(const QString &key)
{
    return (QStringLiteral("TamselPC.MainWindow.") + key).toStdWString();
}

struct Search {
    std::wstring marker;
    HWND found = nullptr;
};

BOOL CALLBACK findMarked(HWND hwnd, LPARAM param)
{
    auto *search = reinterpret_cast<Search *>(param);
    wchar_t title[16] = {};
    if (GetWindowTextW(hwnd, title, int(std::size(title))) == 0 || wcscmp(title, kWindowTitleW) != 0)
        return TRUE;
    if (!GetPropW(hwnd, search->marker.c_str()))
        return TRUE;
    search->found = hwnd;
    return FALSE;
}

} // namespace

struct SingleInstance::Platform {
    HANDLE mutex = nullptr;
};

SingleInstance::SingleInstance(QString key, QObject *parent)
    : QObject(parent), _key(std::move(key)), _platform(std::make_unique<Platform>())
{
}

SingleInstance::~SingleInstance()
{
    if (_window)
        RemovePropW(reinterpret_cast<HWND>(_window->winId()), markerName(_key).c_str());
    if (_platform->mutex)
        CloseHandle(_platform->mutex);
}

SingleInstance::Outcome SingleInstance::claim()
{
    const std::wstring name = (QStringLiteral("Local\\") + _key).toStdWString();
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    if (!mutex)
        return Outcome::Unguarded;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        Search search{markerName(_key)};
        EnumWindows(findMarked, reinterpret_cast<LPARAM>(&search));
        if (search.found) {
            ShowWindow(search.found, SW_RESTORE);
            SetForegroundWindow(search.found);
        }
        CloseHandle(mutex);
        return Outcome::HandedOver;
    }
    _platform->mutex = mutex;
    return Outcome::First;
}

void SingleInstance::setWindow(QWidget *window)
{
    _window = window;
    if (window)
        SetPropW(reinterpret_cast<HWND>(window->winId()), markerName(_key).c_str(), reinterpret_cast<HANDLE>(1));
}

} // namespace tamsel::runner
