/*
 * Passes console events to the event loop: Windows runs the handler on a thread of its own, so
 * stopRequested is queued to the watcher in g_watcher.
 */
#include "node/signal_watcher.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

namespace tamsel::devnet {

namespace {

SignalWatcher *g_watcher = nullptr;

BOOL WINAPI onConsoleEvent(DWORD)
{
    if (g_watcher)
        QMetaObject::invokeMethod(g_watcher, &SignalWatcher::stopRequested, Qt::QueuedConnection);
    return TRUE;
}

} // namespace

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent)
{
    // Set before registering, so that an early event finds the watcher.
    g_watcher = this;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

SignalWatcher::~SignalWatcher()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    g_watcher = nullptr;
}

} // namespace tamsel::devnet
