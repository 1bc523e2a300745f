// Turns the system's requests to end the program (Ctrl-C, SIGTERM, closing
// the console window) into a signal on the event thread.
#pragma once

#include <QObject>

#include <chrono>
#include <memory>

namespace tamsel::miner {

using namespace std::chrono_literals;

// Windows ends a process a few seconds after a console close; the handler
// holds it this long at most while the miner stops.
inline constexpr std::chrono::milliseconds kConsoleCloseGrace = 4500ms;

class ShutdownRequest : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one instance per process, made on the event thread.
    explicit ShutdownRequest(QObject *parent = nullptr);
    ~ShutdownRequest() override;

    // True once a request has arrived, for a listener that connects late.
    bool received() const { return _received; }

    // The program has done its shutdown work; a console handler that waits for
    // it may let the system go on.
    void finished();

    // Hands a request over; the platform's handler calls it on the event thread.
    void deliver();

signals:
    // Emitted on the event thread, once for every request.
    void requested();

private:
    struct Platform;
    std::unique_ptr<Platform> _platform;
    bool _received = false;
};

} // namespace tamsel::miner
