// The one object through which the application mines: it reads the mining
// settings, picks and starts the engine (pool first, the API server as the
// fall-back when the target is auto), relays its statistics, records every
// found block, and keeps the computer awake exactly while an engine runs.
#pragma once

#include "mining/engine_handle.h"
#include "mining/stratum_handle.h"
#include "mining/thread_plan.h"
#include "power/sleep_inhibitor.h"
#include "store/mining_target.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::store {
class Prefs;
}

namespace tamsel::mining {

class BlockHistory;

// Which engine is running.
enum class MinerMode { pool, direct };

// Blocks found since the controller was made. Observers of the counter alone
// (the wallet page's refresh) hear every increase.
class FoundBlockCounter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    int value() const { return _value; }
    void increment();

signals:
    void changed();

private:
    int _value = 0;
};

// What the controller is made from besides its settings; tests replace the
// engines, the processor count and the sleep inhibitor.
struct ControllerParts {
    SoloEngineBuilder soloBuilder = _realBuilder;
    PoolEngineBuilder poolBuilder = _realPoolBuilder;
    std::function<int()> processors = logicalProcessors;
    std::unique_ptr<power::SleepInhibitor> sleepInhibitor; // the system's own when none
};

namespace detail {

// Something that is under way and can be waited for; waiters resume from the
// event loop, never inside the call that finishes it.
class Completion {
public:
    Completion() = default;
    Completion(const Completion &) = delete;
    Completion &operator=(const Completion &) = delete;
    ~Completion();

    bool pending() const { return _pending; }
    void begin() { _pending = true; }
    void finish();

    auto wait()
    {
        struct Awaiter {
            Completion &completion;
            bool await_ready() const noexcept { return !completion._pending; }
            void await_suspend(std::coroutine_handle<> waiter) { completion._waiters.push_back(waiter); }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }

private:
    void _resumeLater();

    bool _pending = false;
    std::vector<std::coroutine_handle<>> _waiters;
};

// Ends delivery of one signal connection; deliveries already queued are
// dropped too.
class Subscription {
public:
    Subscription() = default;
    Subscription(QMetaObject::Connection connection, std::shared_ptr<bool> live);
    Subscription(Subscription &&other) noexcept;
    Subscription &operator=(Subscription &&other) noexcept;
    ~Subscription() { cancel(); }

    void cancel();

private:
    QMetaObject::Connection _connection;
    std::shared_ptr<bool> _live;
};

} // namespace detail

class MinerController : public QObject {
    Q_OBJECT
public:
    // `history` and `prefs` must outlive the controller.
    MinerController(std::string address, BlockHistory &history, store::Prefs &prefs, ControllerParts parts = {},
                    QObject *parent = nullptr);
    ~MinerController() override;

    bool running() const { return _running; }
    bool starting() const { return _starting; }
    // The latest statistics of the engine being started or running; none when idle.
    const std::optional<MiningStats> &stats() const { return _stats; }
    // Why the last start did not lead to mining.
    const std::optional<QString> &lastStartError() const { return _lastStartError; }
    int cpuPercent() const { return _cpuPercent; }
    const std::optional<MinerMode> &mode() const { return _mode; }
    // The pool endpoint's label while mining on a pool.
    const std::optional<QString> &poolLabel() const { return _poolLabel; }
    // The target was auto, the pool engine did not start and the server engine was tried.
    bool fellBack() const { return _fellBack; }
    // The running engine's own state; none while no engine runs.
    std::optional<EngineState> engineState() const;
    FoundBlockCounter &foundBlockCounter() { return _foundBlocks; }

    // Reads the stored CPU share.
    QCoro::Task<> load();
    // Starts mining; does nothing while running or starting. Throws only when
    // the preferences cannot be read.
    QCoro::Task<> start();
    // Waits for a start under way, then stops the engine, ends its workers and
    // lets the computer sleep again.
    QCoro::Task<> stop();
    // Stores the share and, while mining, restarts the engine with the new plan.
    QCoro::Task<> setCpuPercent(int percent);

    // Lets go of the counter's and the controller's observers; nothing is
    // announced afterwards.
    void dispose();
    // Stops mining without being waited for, then disposes.
    void disposeAsync();

signals:
    void changed();
    // The running engine reported a statistics snapshot; changed() follows.
    void statsReported();

private:
    // An engine together with the controller's subscriptions to it.
    struct Attached {
        EngineHandlePtr handle;
        detail::Subscription stats;
        detail::Subscription blocks;
    };

    QCoro::Task<> _start();
    QCoro::Task<std::optional<std::string>> _tryStart(std::function<EngineHandlePtr()> build,
                                                      QPointer<MinerController> self);
    Attached _attach(EngineHandlePtr handle);
    QCoro::Task<> _tearDown();
    QCoro::Task<> _retire(Attached attached, bool stopHandle, QPointer<MinerController> self);
    void _onBlock(const FoundBlock &block);
    QCoro::Task<> _recordBlocks();
    QCoro::Task<> _disposeAsync();
    void _notify();
    static QCoro::Task<> _stopDetached(Attached attached);

    const std::string _address;
    BlockHistory &_history;
    store::Prefs &_prefs;
    SoloEngineBuilder _soloBuilder;
    PoolEngineBuilder _poolBuilder;
    std::function<int()> _processors;
    std::unique_ptr<power::SleepInhibitor> _sleepInhibitor;

    bool _running = false;
    bool _starting = false;
    bool _disposed = false;
    std::optional<MiningStats> _stats;
    std::optional<QString> _lastStartError;
    int _cpuPercent = 50;
    std::optional<MinerMode> _mode;
    std::optional<QString> _poolLabel;
    bool _fellBack = false;
    FoundBlockCounter _foundBlocks;

    std::optional<Attached> _current;
    detail::Completion _startRun;    // a start under way
    detail::Completion _tearDownRun; // a tear-down under way
    detail::Completion _recording;   // found blocks waiting to be recorded
    std::deque<FoundBlock> _foundQueue;
};

} // namespace tamsel::mining
