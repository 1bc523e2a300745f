/*
 * Runs a hashing thread for each worker object and passes messages between it and the thread that
 * owns the object. Batches go in through an inbox; readiness, results and failures come back
 * through a reply port that queues a call to _drain on the owner's side. spawn hands out a worker
 * only after its thread has loaded the library, passed the selftest and posted its inbox. Closing
 * the queues ends a worker, which notices between scans and during rests. The port and inbox are
 * shared, so a thread in a long scan can outlive its object.
 */
#include "mining/stratum/worker.h"

#include "mining/thread_handoff.h"
#include "mining/worker_thread.h"
#include "native/host_library.h"
#include "native/yespower.h"

#include <QTimer>

#include <cmath>
#include <mutex>

namespace tamsel::stratum {

namespace detail {

namespace {

// How long an idle worker waits for a batch before it looks again whether it was ended.
constexpr auto kIdleWait = 200ms;
// The duty rest is slept in slices so that an ended worker stops resting at once.
constexpr auto kRestSlice = 20ms;

} // namespace

// The queue from a worker to its engine. The worker posts; each message wakes the
// engine's handle on its own thread. Once the handle is gone nothing reaches it.
class ReplyPort {
public:
    explicit ReplyPort(MiningWorker *receiver) : _receiver(receiver) {}

    // Worker side: false once the engine no longer listens.
    bool post(WorkerMessage message)
    {
        // Queued before the wake-up, so the drain it triggers finds the message.
        if (!_messages.post(std::move(message)))
            return false;
        _wake();
        return true;
    }

    // Worker side, its last act: the thread is about to end.
    void finish()
    {
        {
            // The inner scope releases the lock before _wake takes the same non-recursive mutex.
            std::lock_guard lock(_mutex);
            _finished = true;
        }
        _wake();
    }

    bool isClosed() const { return _messages.isClosed(); }

    // Engine side.
    std::optional<WorkerMessage> take() { return _messages.tryTake(); }
    // Keeps the receiver, so that finish can still wake the handle to join the thread; detach cuts
    // that link as well.
    void closeMessages() { _messages.close(); }
    void detach()
    {
        _messages.close();
        std::lock_guard lock(_mutex);
        _receiver = nullptr;
    }
    bool finished() const
    {
        std::lock_guard lock(_mutex);
        return _finished;
    }

private:
    void _wake()
    {
        std::lock_guard lock(_mutex);
        if (!_receiver)
            return;
        MiningWorker *receiver = _receiver;
        // Qt drops the call if the receiver is destroyed before it runs; the
        // receiver detaches under this lock before it goes.
        QMetaObject::invokeMethod(receiver, mining::handOff([receiver] { receiver->_drain(); }), Qt::QueuedConnection);
    }

    mining::Mailbox<WorkerMessage> _messages;
    mutable std::mutex _mutex;
    MiningWorker *_receiver; // guarded by _mutex
    bool _finished = false;  // guarded by _mutex
};

// The rest that makes the scan a share of `duty` in scan plus rest: 100000 µs at duty 0.25 gives
// 300000 µs. The duty must be above zero.
std::int64_t dutyRestMicros(std::int64_t elapsedUs, double duty)
{
    if (duty >= 1.0 || elapsedUs <= 0)
        return 0;
    return std::llround(static_cast<double>(elapsedUs) * (1.0 - duty) / duty);
}

namespace {

bool ended(const ReplyPort &port, const WorkerInbox &inbox)
{
    return port.isClosed() || inbox.isClosed();
}

// Sleeps `micros`, or less when the worker is ended meanwhile; false when it was.
bool rest(std::int64_t micros, const ReplyPort &port, const WorkerInbox &inbox)
{
    // A fixed end time keeps slices that oversleep from adding up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    while (!ended(port, inbox)) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kRestSlice));
    }
    return false;
}

void scanLoop(const native::Yespower &hasher, ReplyPort &port, WorkerInbox &inbox, double duty)
{
    std::int64_t pause = 0;
    while (!ended(port, inbox)) {
        std::optional<WorkerBatch> batch = inbox.take(kIdleWait);
        // An empty take does not end the worker; the loop condition decides that.
        if (!batch || ended(port, inbox))
            continue;
        // The rest owed for one scan is taken once the next batch is in hand, so the result of
        // that scan is posted without delay. Time spent waiting for the batch is not deducted.
        if (pause > 0) {
            if (!rest(pause, port, inbox))
                break;
            pause = 0;
        }
        const auto started = std::chrono::steady_clock::now();
        native::MineResult found;
        try {
            found = hasher.mine(batch->header, batch->target, batch->from, batch->count);
        } catch (const std::exception &error) {
            port.post(WorkerFailed{std::string("mining call failed: ") + error.what()});
            return;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - started)
                                 .count();
        pause = dutyRestMicros(elapsed, duty);
        // A scan without a hit is answered too, with no nonce, so the engine learns that the batch
        // is done and how fast it ran.
        WorkerResult result{batch->tag, std::nullopt, found.hashes, elapsed};
        if (found.found())
            result.nonce = found.nonce;
        port.post(std::move(result));
    }
}

// The whole life of the thread. Every way out calls finish last, because the handle joins the
// thread only after seeing that flag.
void workerMain(std::shared_ptr<ReplyPort> port, std::optional<std::string> hostLibrary, int index, double duty)
{
    mining::setCurrentThreadName(kWorkerThreadPrefix + std::to_string(index));
    mining::lowerCurrentThreadPriority();

    std::optional<native::Yespower> hasher;
    try {
        hasher.emplace(native::Yespower::open(hostLibrary));
    } catch (const std::exception &error) {
        port->post(WorkerFailed{native::hostLibraryName() + " could not be loaded: " + error.what()});
        port->finish();
        return;
    }
    const int gate = hasher->selftest();
    if (gate != 0) {
        port->post(WorkerFailed{"yespower selftest failed (gate " + std::to_string(gate) + ") — refusing to mine"});
        port->finish();
        return;
    }
    auto inbox = std::make_shared<WorkerInbox>();
    // The post is refused if the worker was killed while it was loading; the scan loop is then
    // skipped.
    if (port->post(WorkerReady{inbox}))
        scanLoop(*hasher, *port, *inbox, duty);
    // Also covers a mining call that failed, after which scanLoop returns with the inbox still
    // open.
    inbox->close();
    port->finish();
}

} // namespace

} // namespace detail

MiningWorker::MiningWorker(int index)
    : _index(index),
      _ready(Deferred<std::shared_ptr<detail::WorkerInbox>>::make()),
      _ended(Deferred<bool>::make())
{
}

QCoro::Task<std::unique_ptr<MiningWorker>> MiningWorker::spawn(std::optional<std::string> hostLibrary, int index,
                                                               double duty, std::chrono::milliseconds readyTimeout)
{
    std::unique_ptr<MiningWorker> worker(new MiningWorker(index));
    worker->_port = std::make_shared<detail::ReplyPort>(worker.get());
    auto ready = worker->_ready;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [ready, readyTimeout] {
        ready->fail(WorkerStartTimeout("the mining worker did not start within "
                                       + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(readyTimeout).count())
                                       + " seconds"));
    });
    // Started before the thread, so the limit covers loading the library and the selftest.
    deadline.start(readyTimeout);
    worker->_thread = std::thread(detail::workerMain, worker->_port, std::move(hostLibrary), index, duty);

    std::exception_ptr failure;
    try {
        worker->_inbox = co_await *ready;
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    // After a timeout the thread may still be loading and no inbox has arrived, so the closed port
    // is what tells it to end.
    if (failure) {
        worker->kill();
        std::rethrow_exception(failure);
    }
    co_return worker;
}

// Detaching the port first means no new call to this object can be queued. The thread is joined
// only if it has already finished, so destruction does not wait for a scan.
MiningWorker::~MiningWorker()
{
    kill();
    _port->detach();
    if (_thread.joinable()) {
        // A thread still in a scan ends on its own; it owns everything it touches.
        if (_port->finished())
            _thread.join();
        else
            _thread.detach();
    }
}

void MiningWorker::send(WorkerBatch batch)
{
    // Batches sent before the inbox arrives or after kill are dropped silently.
    if (_killed || !_inbox)
        return;
    _inbox->post(std::move(batch));
}

Subscription MiningWorker::watchResults(QObject *context, Broadcast<WorkerResult>::OnValue onResult,
                                        Broadcast<WorkerResult>::OnError onError)
{
    return _results.listen(context, std::move(onResult), std::move(onError));
}

// Asks the thread to end without waiting, and may be called repeatedly. A running scan completes,
// but its result is refused by the closed port.
void MiningWorker::kill()
{
    if (_killed)
        return;
    _killed = true;
    if (_inbox)
        _inbox->close();
    if (_port)
        _port->closeMessages();
    _results.close();
}

// Only waits, so kill comes first; true means the thread was joined, false that the limit passed.
// The owner's event loop must keep running, since the join happens in _drain.
QCoro::Task<bool> MiningWorker::waitEnded(std::chrono::milliseconds limit)
{
    if (!_thread.joinable())
        co_return true;
    auto ended = _ended;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [ended] { ended->complete(false); });
    deadline.start(limit);
    co_return co_await *ended;
}

void MiningWorker::_drain()
{
    // Empties the queue, as one wake-up may find several messages; a later wake-up may then find
    // none.
    while (auto message = _port->take()) {
        if (auto *ready = std::get_if<detail::WorkerReady>(&*message)) {
            _ready->complete(ready->inbox);
        } else if (auto *failed = std::get_if<detail::WorkerFailed>(&*message)) {
            // A failure before readiness makes spawn throw; a later one goes to the result
            // listeners.
            if (!_ready->isDone())
                _ready->fail(EngineStartException(failed->message));
            else if (!_killed)
                _results.fail(failed->message);
        } else if (!_killed) {
            _results.push(std::get<WorkerResult>(*message));
        }
    }
    _joinIfEnded();
}

void MiningWorker::_joinIfEnded()
{
    // Once the flag is set the thread has only its last steps left, so the join is brief. The
    // joinable test lets later drains pass after the join.
    if (!_port->finished() || !_thread.joinable())
        return;
    _thread.join();
    _ended->complete(true);
}

} // namespace tamsel::stratum
