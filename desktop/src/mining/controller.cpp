#include "mining/controller.h"

#include "api/api_base.h"
#include "api/errors.h"
#include "mining/block_history.h"
#include "mining/stratum/endpoint.h"
#include "power/sleep_inhibitor.h"
#include "store/prefs.h"

#include <QCoreApplication>

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

namespace tamsel::mining {

namespace {

// The text a failed start leaves for the screens: the one sentence for any
// failed request to the API server, otherwise the error's own message.
std::string startFailureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const api::ApiException &error) {
        return api::humanApiError(error);
    } catch (const api::ApiTimeoutError &error) {
        return api::humanApiError(error);
    } catch (const api::ApiTransportError &error) {
        return api::humanApiError(error);
    } catch (const api::ReplyShapeError &error) {
        return api::humanApiError(error);
    } catch (const std::exception &error) {
        return error.what();
    }
}

// The stored share is a 64-bit integer; the plan bounds it, this only keeps it
// representable.
int storedPercent(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

} // namespace

void FoundBlockCounter::increment()
{
    ++_value;
    emit changed();
}

namespace detail {

Completion::~Completion()
{
    // Waiters of an owner that went away resume, see that it is gone, and end.
    _resumeLater();
}

void Completion::finish()
{
    _pending = false;
    _resumeLater();
}

void Completion::_resumeLater()
{
    auto *application = QCoreApplication::instance();
    if (!application)
        return;
    for (const auto waiter : std::exchange(_waiters, {}))
        QMetaObject::invokeMethod(
            application, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

Subscription::Subscription(QMetaObject::Connection connection, std::shared_ptr<bool> live)
    : _connection(std::move(connection))
    , _live(std::move(live))
{
}

Subscription::Subscription(Subscription &&other) noexcept
    : _connection(std::exchange(other._connection, {}))
    , _live(std::move(other._live))
{
}

Subscription &Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        cancel();
        _connection = std::exchange(other._connection, {});
        _live = std::move(other._live);
    }
    return *this;
}

void Subscription::cancel()
{
    if (_live)
        *_live = false;
    _live.reset();
    QObject::disconnect(_connection);
}

} // namespace detail

MinerController::MinerController(std::string address, BlockHistory &history, store::Prefs &prefs,
                                 ControllerParts parts, QObject *parent)
    : QObject(parent)
    , _address(std::move(address))
    , _history(history)
    , _prefs(prefs)
    , _soloBuilder(std::move(parts.soloBuilder))
    , _poolBuilder(std::move(parts.poolBuilder))
    , _processors(std::move(parts.processors))
    , _sleepInhibitor(parts.sleepInhibitor ? std::move(parts.sleepInhibitor)
                                           : std::make_unique<power::SleepInhibitor>())
{
}

MinerController::~MinerController()
{
    if (_current) {
        // Nobody waited for the engine to stop; it still must, so its workers end.
        _stopDetached(std::move(*_current));
        _current.reset();
    }
    try {
        _sleepInhibitor->release();
    } catch (const std::exception &) {
        // The system's power settings could not be reached; the process keeps
        // its request only as long as it lives.
    }
}

std::optional<EngineState> MinerController::engineState() const
{
    if (!_current || !_current->handle)
        return std::nullopt;
    return _current->handle->state();
}

QCoro::Task<> MinerController::load()
{
    QPointer self(this);
    const std::int64_t percent = co_await _prefs.cpuPercent();
    if (!self)
        co_return;
    _cpuPercent = storedPercent(percent);
    _notify();
}

QCoro::Task<> MinerController::start()
{
    if (_running || _starting || _disposed)
        co_return;
    _starting = true;
    _startRun.begin();
    _lastStartError.reset();
    _fellBack = false;
    _mode.reset();
    _poolLabel.reset();

    QPointer self(this);
    try {
        co_await _start();
    } catch (...) {
        // Reading the preferences failed: the start ends here, then the caller hears why.
        if (self) {
            _starting = false;
            _startRun.finish();
            _notify();
        }
        throw;
    }
    if (!self)
        co_return;
    _starting = false;
    _startRun.finish();
    _notify();
}

QCoro::Task<> MinerController::_start()
{
    QPointer self(this);
    // A stop still under way finishes first, so its release of the sleep
    // inhibitor cannot undo this start's request.
    while (_tearDownRun.pending()) {
        co_await _tearDownRun.wait();
        if (!self)
            co_return;
    }

    const std::int64_t storedShare = co_await _prefs.cpuPercent();
    if (!self)
        co_return;
    _cpuPercent = storedPercent(storedShare);
    const ThreadPlan plan = planForPercent(_cpuPercent, _processors());

    const MiningTarget target = co_await _prefs.minerTarget();
    if (!self)
        co_return;

    if (target != MiningTarget::direct) {
        const std::string poolUrl = co_await _prefs.poolUrl();
        if (!self)
            co_return;
        const stratum::PoolEndpoint endpoint = stratum::safePoolEndpoint(poolUrl);
        const std::string poolPassword = co_await _prefs.poolPassword();
        if (!self)
            co_return;
        // Arguments of a coroutine call are made before the co_await, never inside it.
        std::function<EngineHandlePtr()> build = [this, endpoint, plan, poolPassword] {
            return _poolBuilder(_address, endpoint, plan.threads, plan.duty, poolPassword);
        };
        auto attempt = _tryStart(std::move(build), self);
        const std::optional<std::string> error = co_await std::move(attempt);
        if (!self)
            co_return;
        if (!error) {
            _mode = MinerMode::pool;
            _poolLabel = QString::fromStdString(endpoint.label());
            co_return;
        }
        if (target == MiningTarget::pool) {
            _lastStartError = QString::fromStdString(*error);
            co_return;
        }
        // Auto: the pool's reason is dropped; the server engine is tried instead.
        _fellBack = true;
    }

    const std::string storedBase = co_await _prefs.apiBase();
    if (!self)
        co_return;
    const std::string baseUrl = api::safeApiBase(storedBase);
    std::function<EngineHandlePtr()> build = [this, baseUrl, plan] {
        return _soloBuilder(_address, baseUrl, plan.threads, plan.duty);
    };
    auto attempt = _tryStart(std::move(build), self);
    const std::optional<std::string> error = co_await std::move(attempt);
    if (!self)
        co_return;
    if (!error) {
        _mode = MinerMode::direct;
    } else {
        _lastStartError = QString::fromStdString(*error);
        _fellBack = false;
    }
}

QCoro::Task<std::optional<std::string>> MinerController::_tryStart(std::function<EngineHandlePtr()> build,
                                                                   QPointer<MinerController> self)
{
    Attached attached;
    std::exception_ptr failure;
    try {
        attached = _attach(build());
        co_await attached.handle->start();
        if (!self) {
            auto stopping = _stopDetached(std::move(attached));
            co_await std::move(stopping);
            co_return std::nullopt;
        }
        _sleepInhibitor->acquire();
    } catch (const std::exception &) {
        failure = std::current_exception();
    }

    if (!failure) {
        _current = std::move(attached);
        _running = true;
        co_return std::nullopt;
    }

    const std::string text = startFailureText(failure);
    if (attached.handle) {
        try {
            co_await attached.handle->stop();
        } catch (const std::exception &) {
            // An engine that did not start may not stop cleanly either; it is
            // let go all the same and the start's own reason is what counts.
        }
    }
    if (!self)
        co_return text;
    _running = false;
    _stats.reset();
    _mode.reset();
    _poolLabel.reset();
    auto retire = _retire(std::move(attached), false, self);
    co_await std::move(retire);
    co_return text;
}

MinerController::Attached MinerController::_attach(EngineHandlePtr handle)
{
    Attached attached;
    EngineHandle *engine = handle.get();
    attached.handle = std::move(handle);

    auto statsLive = std::make_shared<bool>(true);
    auto statsConnection = connect(
        engine, &EngineHandle::stats, this,
        [this, statsLive](const MiningStats &snapshot) {
            if (!*statsLive)
                return;
            _stats = snapshot;
            if (!_disposed)
                emit statsReported();
            _notify();
        },
        Qt::QueuedConnection);
    attached.stats = detail::Subscription(std::move(statsConnection), std::move(statsLive));

    // Blocks are taken the moment the engine reports them, so that none is
    // lost between the engine's last word and the end of the subscription;
    // they are recorded later, from the event loop.
    auto blocksLive = std::make_shared<bool>(true);
    auto blocksConnection = connect(
        engine, &EngineHandle::blocks, this,
        [this, blocksLive](const FoundBlock &block) {
            if (*blocksLive)
                _onBlock(block);
        },
        Qt::DirectConnection);
    attached.blocks = detail::Subscription(std::move(blocksConnection), std::move(blocksLive));
    return attached;
}

QCoro::Task<> MinerController::stop()
{
    QPointer self(this);
    // An engine whose start is still running is not stopped under it.
    while (_startRun.pending()) {
        co_await _startRun.wait();
        if (!self)
            co_return;
    }
    co_await _tearDown();
    if (!self)
        co_return;
    _notify();
}

QCoro::Task<> MinerController::_tearDown()
{
    QPointer self(this);
    if (_tearDownRun.pending()) {
        // One tear-down at a time; a second caller returns when the first is done.
        while (_tearDownRun.pending()) {
            co_await _tearDownRun.wait();
            if (!self)
                co_return;
        }
        co_return;
    }
    _tearDownRun.begin();
    std::optional<Attached> current = std::exchange(_current, std::nullopt);
    _running = false;
    _stats.reset();
    _mode.reset();
    _poolLabel.reset();

    std::exception_ptr failure;
    try {
        auto retire = _retire(current ? std::move(*current) : Attached{}, true, self);
        co_await std::move(retire);
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    if (self)
        _tearDownRun.finish();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> MinerController::_retire(Attached attached, bool stopHandle, QPointer<MinerController> self)
{
    attached.stats.cancel();
    std::exception_ptr stopFailure;
    if (stopHandle && attached.handle) {
        try {
            co_await attached.handle->stop();
        } catch (const std::exception &) {
            // The rest of the tear-down still runs; the caller hears of it after.
            stopFailure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    // A block reported while the engine stopped is recorded and counted
    // before its stream is let go.
    while (_recording.pending()) {
        co_await _recording.wait();
        if (!self)
            co_return;
    }
    attached.blocks.cancel();
    _sleepInhibitor->release();
    if (stopFailure)
        std::rethrow_exception(stopFailure);
}

QCoro::Task<> MinerController::_stopDetached(Attached attached)
{
    attached.stats.cancel();
    attached.blocks.cancel();
    if (!attached.handle)
        co_return;
    try {
        co_await attached.handle->stop();
    } catch (const std::exception &) {
        // Its owner is gone; there is nobody left to tell.
    }
}

QCoro::Task<> MinerController::setCpuPercent(int percent)
{
    QPointer self(this);
    _cpuPercent = percent;
    co_await _prefs.setCpuPercent(percent);
    if (!self)
        co_return;
    while (_startRun.pending()) {
        co_await _startRun.wait();
        if (!self)
            co_return;
    }
    if (_running) {
        co_await stop();
        if (!self)
            co_return;
        co_await start();
        if (!self)
            co_return;
    }
    _notify();
}

void MinerController::_onBlock(const FoundBlock &block)
{
    _foundQueue.push_back(block);
    if (_recording.pending())
        return;
    _recording.begin();
    _recordBlocks();
}

QCoro::Task<> MinerController::_recordBlocks()
{
    QPointer self(this);
    co_await detail::NextEventLoopTurn{};
    if (!self)
        co_return;
    // One block at a time: the found-block count is read, raised and written
    // back, and those steps must not overlap.
    while (!_foundQueue.empty()) {
        const FoundBlock block = _foundQueue.front();
        _foundQueue.pop_front();
        std::vector<BlockRecord> records;
        records.push_back(BlockRecord{block.height, block.txid, block.rewardSat, block.foundAt});
        try {
            co_await _history.addAll(std::move(records));
        } catch (const std::exception &) {
            // The store could not take the record; the wallet page adds it
            // again from the coinbase coin at its next refresh. The block is
            // still counted.
        }
        if (!self)
            co_return;
        try {
            co_await _prefs.addBlockFound();
        } catch (const std::exception &) {
            // The lifetime total misses this block; the counter below does not.
        }
        if (!self)
            co_return;
        _foundBlocks.increment();
        _notify();
    }
    _recording.finish();
}

void MinerController::dispose()
{
    _disposed = true;
    QObject::disconnect(&_foundBlocks, nullptr, nullptr, nullptr);
    QObject::disconnect(this, &MinerController::changed, nullptr, nullptr);
}

void MinerController::disposeAsync()
{
    _disposeAsync();
}

QCoro::Task<> MinerController::_disposeAsync()
{
    QPointer self(this);
    try {
        co_await stop();
    } catch (const std::exception &) {
        // The controller is ending; its engine has been let go either way.
    }
    if (self)
        dispose();
}

void MinerController::_notify()
{
    if (!_disposed)
        emit changed();
}

} // namespace tamsel::mining
