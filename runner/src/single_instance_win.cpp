// Windows: the named mutex "Local\tamsel-pc.instance" marks the first copy; a
// later copy finds the first copy's window by its title and a property the
// first copy sets on it, restores it and brings it to the foreground.
#include "single_instance.h"

#include "instance_mutex_win.h"

#include <QWidget>

#include <windows.h>

#include <string>

namespace tamsel::runner {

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
        RemovePropW(reinterpret_cast<HWND>(_window->winId()), windowMarkerName(_key.toStdWString()).c_str());
    if (_platform->mutex)
        CloseHandle(_platform->mutex);
}

SingleInstance::Outcome SingleInstance::claim()
{
    HANDLE mutex = nullptr;
    switch (claimInstanceMutex(_key.toStdWString(), mutex)) {
    case MutexClaim::Unavailable:
        return Outcome::Unguarded;
    case MutexClaim::AlreadyRunning:
        if (HWND first = findMarkedWindow(windowMarkerName(_key.toStdWString())))
            bringWindowForward(first);
        CloseHandle(mutex);
        return Outcome::HandedOver;
    case MutexClaim::First:
        break;
    }
    _platform->mutex = mutex;
    return Outcome::First;
}

void SingleInstance::setWindow(QWidget *window)
{
    _window = window;
    if (window)
        SetPropW(reinterpret_cast<HWND>(window->winId()), windowMarkerName(_key.toStdWString()).c_str(),
                 reinterpret_cast<HANDLE>(1));
}

} // namespace tamsel::runner
