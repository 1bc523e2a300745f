// Turns the stop requests of the operating system (SIGINT and SIGTERM, or
// Ctrl+C and closing the console on Windows) into a `stopRequested` signal on
// the event thread.
#pragma once

#include <QObject>

namespace tamsel::devnet {

class SignalWatcher : public QObject {
    Q_OBJECT

public:
    // One watcher per process.
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

signals:
    void stopRequested();
};

} // namespace tamsel::devnet
