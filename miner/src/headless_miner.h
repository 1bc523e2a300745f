// The miner without a window: fills a preference store of its own from the
// command line, runs the desktop's miner controller, prints a status line at
// a fixed interval and a line for every found block, and stops on request.
#pragma once

#include "options.h"
#include "shutdown_request.h"
#include "status_line.h"

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>

namespace tamsel::mining {
class BlockHistory;
class MinerController;
} // namespace tamsel::mining
namespace tamsel::store {
class Prefs;
}
class QTemporaryDir;

namespace tamsel::miner {

inline constexpr int kExitStopped = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBadCommandLine = 2;
// How long the miner waits, after stopping, for its hashing threads to end.
inline constexpr std::chrono::milliseconds kThreadsEndWait = 5s;
inline constexpr std::chrono::milliseconds kThreadsEndPoll = 20ms;

class HeadlessMiner : public QObject {
    Q_OBJECT
public:
    HeadlessMiner(MinerOptions options, std::ostream &out, std::ostream &err, QObject *parent = nullptr);
    ~HeadlessMiner() override;

    // Mines until a shutdown is requested or the engine fails; gives the exit code.
    QCoro::Task<int> run(ShutdownRequest &shutdown);

signals:
    void ended();

private:
    QCoro::Task<> _fillPreferences();
    void _printStatus();
    void _printNewBlocks();
    void _checkEngine();
    void _end(int code);
    std::string _where() const;
    std::string _state() const;
    QCoro::Task<> _stopAndReport();

    const MinerOptions _options;
    std::ostream &_out;
    std::ostream &_err;
    std::unique_ptr<QTemporaryDir> _profile;
    std::unique_ptr<store::Prefs> _prefs;
    std::unique_ptr<mining::BlockHistory> _history;
    std::unique_ptr<mining::MinerController> _controller;
    QTimer _statusTimer;
    RecentRate _recentRate;
    std::set<std::string> _reported; // coinbase txids already printed
    std::optional<int> _exitCode;
    bool _shutdownRequested = false;
};

} // namespace tamsel::miner
