/*
 * Carries a signal from its asynchronous handler to Qt's event loop through a socket pair. The
 * handler writes one byte to one end; a notifier on the other end wakes the event thread, drains
 * the bytes and calls deliver(), which sets the flag and emits requested(). The write descriptor
 * sits in a global because a signal handler gets no user pointer, so one instance at a time can be
 * served.
 */
#include "shutdown_request.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tamsel::miner {

namespace {

// The signal handler may only write to a descriptor; the event thread reads the other end.
int g_wakeWrite = -1;

void onSignal(int)
{
    // write() may change errno, and the interrupted code may be about to read its own value.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_wakeWrite, &byte, 1);
    errno = saved;
}

constexpr std::array<int, 2> kSignals = {SIGINT, SIGTERM};

} // namespace

struct ShutdownRequest::Platform {
    std::array<int, 2> pair{-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    std::array<struct sigaction, kSignals.size()> previous{};
};

ShutdownRequest::ShutdownRequest(QObject *parent)
    : QObject(parent)
    , _platform(std::make_unique<Platform>())
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, _platform->pair.data()) != 0)
        throw std::runtime_error("could not set up the stop signal: " + std::string(std::strerror(errno)));
    ::fcntl(_platform->pair[0], F_SETFL, O_NONBLOCK);
    ::fcntl(_platform->pair[1], F_SETFL, O_NONBLOCK);
    // Set before the handlers go in, so the first signal already has a descriptor to write to.
    g_wakeWrite = _platform->pair[1];

    _platform->notifier = std::make_unique<QSocketNotifier>(_platform->pair[0], QSocketNotifier::Read);
    connect(_platform->notifier.get(), &QSocketNotifier::activated, this, [this] {
        std::array<char, 16> bytes{};
        // The read end is non-blocking, so the loop ends once the socket is empty; bytes left
        // behind would fire the notifier again.
        while (::read(_platform->pair[0], bytes.data(), bytes.size()) > 0) {
            // One request per signal received is not needed; one per wake-up is enough.
        }
        deliver();
    });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &_platform->previous[i]);
}

ShutdownRequest::~ShutdownRequest()
{
    // The old handlers return first, and only then are the global cleared and the descriptors
    // closed.
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &_platform->previous[i], nullptr);
    g_wakeWrite = -1;
    _platform->notifier.reset();
    ::close(_platform->pair[0]);
    ::close(_platform->pair[1]);
}

void ShutdownRequest::deliver()
{
    _received = true;
    emit requested();
}

// Nothing waits here: the handler returns as soon as its byte is written.
void ShutdownRequest::finished() {}

} // namespace tamsel::miner
