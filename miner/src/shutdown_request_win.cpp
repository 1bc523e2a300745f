#include "shutdown_request.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>

#include <windows.h>

namespace tamsel::miner {

namespace {

// The console handler runs on a thread of its own; it only posts to the event thread.
std::atomic<ShutdownRequest *> g_instance{nullptr};
HANDLE g_finished = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    ShutdownRequest *instance = g_instance.load();
    if (!instance)
        return FALSE;
    QMetaObject::invokeMethod(instance, [instance] { instance->deliver(); }, Qt::QueuedConnection);
    // After these three the system ends the process once the handler returns:
    // hold it until the miner has stopped, within the time the system allows.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(g_finished, static_cast<DWORD>(kConsoleCloseGrace.count()));
    return TRUE;
}

} // namespace

struct ShutdownRequest::Platform {};

ShutdownRequest::ShutdownRequest(QObject *parent)
    : QObject(parent)
    , _platform(std::make_unique<Platform>())
{
    g_finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_instance.store(this);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

ShutdownRequest::~ShutdownRequest()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    g_instance.store(nullptr);
    finished();
}

void ShutdownRequest::deliver()
{
    _received = true;
    emit requested();
}

void ShutdownRequest::finished()
{
    if (g_finished)
        SetEvent(g_finished);
}

} // namespace tamsel::miner
