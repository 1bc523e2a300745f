/*
 * Carries one mining run from start to exit code, as a coroutine on the event loop. run() fills a
 * temporary preference store, builds the history and the controller on it, starts mining and then
 * waits for ended(). A shutdown request or an engine failure goes through _end(), which emits that
 * signal, and run() then stops the controller and reports on the hashing threads. In between, the
 * status timer and the signals of history and controller do the printing.
 */
#include "headless_miner.h"

#include "api/api_base.h"
#include "hashing_threads.h"
#include "mining/block_history.h"
#include "mining/controller.h"
#include "mining/thread_plan.h"
#include "safe_text.h"
#include "status_line.h"
#include "store/prefs.h"

#include <QTemporaryDir>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <cstdlib>

namespace tamsel::miner {

namespace {

// A second Ctrl-C while stopping ends the program at once, as shells expect.
constexpr int kExitInterrupted = 130;

// Rounds to the nearest whole percent by adding a half before the cast drops the fraction: a duty
// of 0.456 becomes 46.1 and prints as "46 %".
std::string percentText(double duty)
{
    return std::to_string(static_cast<int>(duty * 100.0 + 0.5)) + " %";
}

} // namespace

HeadlessMiner::HeadlessMiner(MinerOptions options, std::ostream &out, std::ostream &err, QObject *parent)
    : QObject(parent)
    , _options(std::move(options))
    , _out(out)
    , _err(err)
{
    // _printStatus() uses _controller, so the timer is only connected here; run() starts it once
    // the controller is running.
    connect(&_statusTimer, &QTimer::timeout, this, &HeadlessMiner::_printStatus);
}

// Defined here because the header only forward-declares the types behind the unique_ptr members,
// and deleting them needs the full definitions.
HeadlessMiner::~HeadlessMiner() = default;

QCoro::Task<int> HeadlessMiner::run(ShutdownRequest &shutdown)
{
    // Turns null if this object is destroyed while the coroutine is suspended; the checks of self
    // below then return before members are used again.
    QPointer self(this);
    connect(&shutdown, &ShutdownRequest::requested, this, [this] {
        if (_shutdownRequested) {
            _err << "tamsel-miner: stopping at once" << std::endl;
            // _Exit skips destructors and exit handlers, so a stop that hangs cannot hold it up.
            // The message is already out, because std::endl flushes.
            std::_Exit(kExitInterrupted);
        }
        _shutdownRequested = true;
        _out << "stopping (press Ctrl-C again to quit at once)" << std::endl;
        _end(kExitStopped);
    });
    if (shutdown.received()) {
        // Asked to stop before the run began: nothing was started.
        _shutdownRequested = true;
        co_return kExitStopped;
    }

    // QTemporaryDir deletes its folder when destroyed, so the settings of one run do not carry
    // over to the next.
    _profile = std::make_unique<QTemporaryDir>();
    if (!_profile->isValid()) {
        _err << "tamsel-miner: could not make a folder for this run's settings: "
             << cleanLine(_profile->errorString().toStdString()) << std::endl;
        co_return kExitFailed;
    }
    // The store, the history and the controller are each built from the ones before. The header
    // declares the members in the same order, so they are destroyed in reverse: controller,
    // history, store, and last the folder.
    _prefs = std::make_unique<store::Prefs>(_profile->filePath("preferences.json"));
    _history = std::make_unique<mining::BlockHistory>(*_prefs);
    try {
        co_await _fillPreferences();
    } catch (const store::PreferenceError &error) {
        _err << "tamsel-miner: could not write this run's settings: " << cleanLine(error.what()) << std::endl;
        co_return kExitFailed;
    }
    if (!self)
        co_return kExitFailed;

    _controller = std::make_unique<mining::MinerController>(_options.address, *_history, *_prefs);
    connect(_history.get(), &mining::BlockHistory::changed, this, &HeadlessMiner::_printNewBlocks);
    connect(_controller.get(), &mining::MinerController::changed, this, &HeadlessMiner::_checkEngine);

    // Computed here just for the message; the percentage itself goes into the preference store.
    const mining::ThreadPlan plan = mining::planForPercent(_options.cpuPercent);
    _out << "starting: " << mining::miningTargetName(_options.target) << ", " << plan.threads << " thread"
         << (plan.threads == 1 ? "" : "s") << " at " << percentText(plan.duty) << std::endl;
    try {
        co_await _controller->start();
    } catch (const store::PreferenceError &error) {
        _err << "tamsel-miner: could not read this run's settings: " << cleanLine(error.what()) << std::endl;
        co_return kExitFailed;
    }
    if (!self)
        co_return kExitFailed;

    // After a shutdown request during start(), a controller that is not running is no failure: the
    // exit code is already kExitStopped and the run goes on to the normal stop.
    if (!_controller->running() && !_shutdownRequested) {
        _err << "tamsel-miner: could not start mining: " << cleanLine(_controller->lastStartError()
                                                                           ? _controller->lastStartError()->toStdString()
                                                                           : std::optional<std::string>())
             << std::endl;
        co_return kExitFailed;
    }
    if (_controller->running()) {
        if (_controller->fellBack())
            _out << "the pool did not start; mining through the API server instead" << std::endl;
        _out << "mining on " << _where() << std::endl;
        _statusTimer.start(_options.statusInterval);
        // _checkEngine() ignores changes signalled while running() is still false, so a failure
        // during start-up is looked for once more here.
        _checkEngine();
    }

    // If _end() ran during start-up, ended() has already been emitted and will not come again;
    // waiting for it now would hang the run.
    if (!_exitCode)
        co_await qCoro(this, &HeadlessMiner::ended);
    if (!self)
        co_return kExitFailed;
    _statusTimer.stop();
    co_await _stopAndReport();
    if (!self)
        co_return kExitFailed;
    co_return _exitCode.value_or(kExitStopped);
}

// Without --pool or --server an empty string is stored, while without a password nothing is
// written and the store's own value stands. An exception from one setter skips the rest and
// reaches run().
QCoro::Task<> HeadlessMiner::_fillPreferences()
{
    co_await _prefs->setMinerTarget(_options.target);
    co_await _prefs->setPoolUrl(_options.pool.value_or(""));
    if (_options.poolPassword)
        co_await _prefs->setPoolPassword(*_options.poolPassword);
    co_await _prefs->setApiBase(_options.server.value_or(""));
    co_await _prefs->setCpuPercent(_options.cpuPercent);
}

// Follows both a requested stop and an engine failure. It polls the thread count every 20 ms for
// at most about 5 seconds; threads still alive after that are reported but do not change the exit
// code.
QCoro::Task<> HeadlessMiner::_stopAndReport()
{
    QPointer self(this);
    co_await _controller->stop();
    if (!self)
        co_return;
    _controller->dispose();

    // The engines end their workers as they stop; give the last of them the
    // time a scan takes to leave, then say how it went.
    std::optional<int> alive = liveHashingThreads();
    // The steady clock keeps the wait at its length even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + kThreadsEndWait;
    while (alive && *alive > 0 && std::chrono::steady_clock::now() < deadline) {
        co_await QCoro::sleepFor(kThreadsEndPoll);
        if (!self)
            co_return;
        alive = liveHashingThreads();
    }
    // No count means the threads could not be listed, so the message claims nothing about them.
    if (!alive)
        _out << "stopped" << std::endl;
    else if (*alive == 0)
        _out << "stopped; all hashing threads ended" << std::endl;
    else
        _out << "stopped; " << *alive << " hashing threads were still running" << std::endl;
}

void HeadlessMiner::_printStatus()
{
    StatusSnapshot status;
    status.state = _state();
    status.where = _where();
    if (const auto &stats = _controller->stats()) {
        status.recentHashrate = _recentRate.update(RecentRate::Clock::now(), stats->hashes);
        status.hashrate = stats->hashrate;
        status.height = stats->height;
        status.accepted = stats->accepted;
        status.rejected = stats->rejected;
        // An error takes the place of the engine's ordinary status text.
        status.note = stats->error ? stats->error : stats->statusText;
    } else {
        _recentRate.reset();
    }
    _out << formatStatusLine(std::chrono::system_clock::now(), status) << std::endl;
}

// Walks the whole history on each change and relies on _reported to print a block once.
void HeadlessMiner::_printNewBlocks()
{
    const auto &records = _history->records();
    // Newest first in the history; printed in the order they were found.
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        // insert() reports false for a txid already in the set, so a record that merely changed is
        // not announced again.
        if (!_reported.insert(record->txid).second)
            continue;
        _out << formatFoundBlock(std::chrono::system_clock::now(), record->height, record->txid, record->value)
             << std::endl;
    }
}

// Called on controller changes and once from run(). The _exitCode test keeps a failure from being
// reported twice, or at all once a shutdown was requested.
void HeadlessMiner::_checkEngine()
{
    if (_exitCode || !_controller->running() || _controller->engineState() != mining::EngineState::failed)
        return;
    // The engine's statistics reach the controller after its state changes;
    // the failure is reported with the snapshot that carries its reason.
    const auto &stats = _controller->stats();
    if (!stats || !stats->error)
        return;
    _printStatus();
    _err << "tamsel-miner: mining stopped: " << cleanLine(stats ? stats->error : std::nullopt) << std::endl;
    _end(kExitFailed);
}

// The first call decides: Ctrl-C after a failure still exits with 1, and a failure after Ctrl-C
// still with 0. The code is set before the signal because run() reads it when it resumes.
void HeadlessMiner::_end(int code)
{
    if (_exitCode)
        return;
    _exitCode = code;
    emit ended();
}

// Goes by the mode in use rather than the requested target, which may be automatic. Empty in pool
// mode while there is no label.
std::string HeadlessMiner::_where() const
{
    const auto &mode = _controller->mode();
    if (mode == mining::MinerMode::pool && _controller->poolLabel())
        return "pool " + _controller->poolLabel()->toStdString();
    if (mode == mining::MinerMode::direct)
        return "server " + api::safeApiBase(_options.server.value_or(""));
    return {};
}

// starting() is asked first, so it outranks whatever the engine itself reports. No engine state at
// all counts as stopped.
std::string HeadlessMiner::_state() const
{
    if (_controller->starting())
        return "starting";
    const auto state = _controller->engineState();
    if (!state)
        return "stopped";
    switch (*state) {
    case mining::EngineState::running:
        return "mining";
    case mining::EngineState::paused:
        return "paused";
    case mining::EngineState::failed:
        return "failed";
    case mining::EngineState::starting:
        return "starting";
    case mining::EngineState::stopped:
        break;
    }
    return "stopped";
}

} // namespace tamsel::miner
