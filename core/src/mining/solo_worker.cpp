/*
 * Runs one hashing worker on its own thread and carries its messages to the event thread. Once the
 * library has loaded and passed its self-test, the worker takes queued commands, scans one batch
 * of the current job, reports progress, and rests to keep its duty. Commands are read only between
 * batches and during waits, so the batch length bounds how soon a quit is noticed. The engine's
 * inbox pairs each queued message with one queued Qt call, and the functions at the end size
 * batches and rests and divide the nonces.
 */
#include "mining/solo_worker.h"

#include "mining/thread_handoff.h"
#include "mining/worker_thread.h"
#include "native/yespower.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tamsel::mining::solo {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kNonceSpace = 0x1'0000'0000ULL;
constexpr std::uint64_t kMaxCount = 0xFFFFFFFFULL;
constexpr double kNewWeight = 0.7;

// The job as the worker keeps it: nonces next..end−1 are still to scan.
struct WorkerJob {
    std::uint64_t gen = 0;
    Bytes header;
    Bytes target;
    std::uint64_t next = 0;
    // 64 bits wide because the last span may end at 0x100000000, which would wrap to 0 in 32 bits.
    std::uint64_t end = 0;
};

class Worker {
public:
    explicit Worker(WorkerSetup setup) : _setup(std::move(setup)) {}

    void run()
    {
        setCurrentThreadName("tamsel-miner-" + std::to_string(_setup.index));
        lowerCurrentThreadPriority();
        // The order matters: hello tells the engine that this worker can take jobs, so it follows
        // the self-test. A refused post means the engine has closed its inbox, and the worker ends
        // without scanning.
        if (openLibrary() && !quitBeforeHello() && _setup.engine->post(HelloMessage{_setup.index}))
            scanUntilQuit();
        // Reached after failures too, so that later commands from the engine are refused instead
        // of piling up unread.
        _setup.inbox->close();
    }

private:
    bool openLibrary()
    {
        try {
            _library.emplace(native::Yespower::open(_setup.hostLibrary));
        } catch (const std::exception &error) {
            sendError(std::string("native load: ") + error.what());
            return false;
        }
        const int gate = _library->selftest();
        if (gate != 0) {
            sendError("yespower selftest failed (gate " + std::to_string(gate) + ") — refusing to mine");
            return false;
        }
        return true;
    }

    // A stop that came while the library was loading needs no hello.
    bool quitBeforeHello()
    {
        takePending();
        return _quit;
    }

    void sendError(std::string message) { _setup.engine->post(ErrorMessage{_setup.index, std::move(message)}); }

    void handle(WorkerCommand command)
    {
        if (command.kind == WorkerCommand::Kind::job) {
            JobCommand &job = command.job;
            // Replaces a job still under way; its unscanned nonces are dropped.
            _job = WorkerJob{job.gen, std::move(job.header), std::move(job.target), job.from,
                             std::uint64_t(job.from) + job.count};
        } else {
            _quit = true;
            _job.reset();
        }
    }

    void takePending()
    {
        // Draining the whole queue before scanning leaves just the newest job, so no batch is
        // spent on one already superseded.
        while (auto command = _setup.inbox->tryTake())
            handle(std::move(*command));
        // A closed inbox means the engine is gone or has said all it will.
        if (_setup.inbox->isClosed())
            _quit = true;
    }

    // Waits up to `duration`, handling messages as they come; ends early on quit.
    void waitHandling(Clock::duration duration)
    {
        // The deadline is fixed once, so messages arriving during the wait do not prolong it.
        const auto deadline = Clock::now() + duration;
        while (!_quit) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero())
                return;
            if (auto command = _setup.inbox->take(left))
                handle(std::move(*command));
            else if (_setup.inbox->isClosed())
                _quit = true;
        }
    }

    void scanUntilQuit()
    {
        const std::int64_t target = batchTargetMicros(_setup.duty);
        std::uint32_t batch = kFirstBatch;
        while (true) {
            takePending();
            if (_quit)
                return;
            if (!_job) {
                // A job that arrives here is stored at once, but scanning starts only when the 100
                // ms are over.
                waitHandling(kIdleWait);
                continue;
            }
            if (_job->next >= _job->end) {
                _job.reset();
                continue;
            }
            const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(batch, _job->end - _job->next));
            const auto started = Clock::now();
            native::MineResult result;
            try {
                result = _library->mine(_job->header, _job->target, static_cast<std::uint32_t>(_job->next), count);
            } catch (const std::exception &error) {
                sendError(std::string("mining call failed: ") + error.what());
                return;
            }
            const std::int64_t micros =
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
            // Copied now because the wait below may replace or clear the job, while the messages
            // must name the one that was scanned.
            const std::uint64_t gen = _job->gen;
            _job->next += count;
            batch = nextBatchSize(batch, target, result.hashes, micros);
            _setup.engine->post(ProgressMessage{_setup.index, gen, result.hashes, micros});

            if (const std::int64_t rest = restMicros(micros, _setup.duty); rest > 0)
                waitHandling(std::chrono::microseconds(rest));
            if (result.found()) {
                _setup.engine->post(FoundMessage{_setup.index, gen, result.nonce});
                _job.reset(); // whatever job is current now: new work follows the submission
            }
        }
    }

    WorkerSetup _setup;
    std::optional<native::Yespower> _library;
    std::optional<WorkerJob> _job;
    bool _quit = false;
};

} // namespace

std::shared_ptr<EngineInbox> EngineInbox::open(QObject *receiver, Handler handler)
{
    // The constructor is private, which rules out make_shared; shared ownership from the start is
    // what lets post() call shared_from_this().
    return std::shared_ptr<EngineInbox>(new EngineInbox(receiver, std::move(handler)));
}

EngineInbox::EngineInbox(QObject *receiver, Handler handler) : _receiver(receiver), _handler(std::move(handler)) {}

bool EngineInbox::post(WorkerMessage message)
{
    std::lock_guard lock(_mutex);
    if (_closed || !_queue.post(std::move(message)))
        return false;
    // Posting under the lock: close() cannot complete, nor the receiver go, meanwhile.
    QMetaObject::invokeMethod(
        _receiver, handOff([self = shared_from_this()] { self->deliverOne(); }), Qt::QueuedConnection);
    return true;
}

// Takes one message per queued call. The handler runs after the lock is released, so it may itself
// call close() or post() without deadlocking on the mutex.
void EngineInbox::deliverOne()
{
    std::optional<WorkerMessage> message;
    {
        std::lock_guard lock(_mutex);
        if (_closed)
            return;
        message = _queue.tryTake();
    }
    if (message)
        _handler(std::move(*message));
}

void EngineInbox::close()
{
    std::lock_guard lock(_mutex);
    _closed = true;
    _queue.close();
}

bool EngineInbox::isClosed() const
{
    std::lock_guard lock(_mutex);
    return _closed;
}

void runSoloWorker(WorkerSetup setup)
{
    Worker(std::move(setup)).run();
}

std::int64_t batchTargetMicros(double duty)
{
    // Duty 0.5 gives 350,000 µs; duty 0.05 gives 35,000, which is raised to the minimum of 50,000.
    const auto micros = static_cast<std::int64_t>(std::llround(duty * static_cast<double>(kFullBatchMicros)));
    return std::clamp(micros, kMinBatchMicros, kFullBatchMicros);
}

std::uint32_t nextBatchSize(std::uint32_t current, std::int64_t targetMicros, std::uint64_t hashes, std::int64_t micros)
{
    // A very short scan says too little about speed to tune by, and this also keeps zero out of
    // the division.
    if (micros <= kTunableAfterMicros || hashes == 0)
        return current;
    const double ideal = static_cast<double>(targetMicros) * static_cast<double>(hashes) / static_cast<double>(micros);
    // Blending damps jumps from one odd measurement. If 8 hashes took 20,000 µs against a target
    // of 700,000, the ideal is 280 and the next batch is 0.7 × 280 + 0.3 × 8, rounded to 198.
    const double blended = std::round(kNewWeight * ideal + (1.0 - kNewWeight) * current);
    return static_cast<std::uint32_t>(std::clamp(blended, double(kMinBatch), double(kMaxBatch)));
}

std::int64_t restMicros(std::int64_t micros, double duty)
{
    if (duty >= 1.0 || micros <= 0)
        return 0;
    // At duty 0.25 a scan of 175,000 µs is followed by a rest of 525,000, so a quarter of the time
    // is busy. The duty must be above zero, being the divisor.
    return static_cast<std::int64_t>(std::llround(static_cast<double>(micros) * (1.0 - duty) / duty));
}

NonceSpan nonceSpan(int index, int workers)
{
    const auto n = static_cast<std::uint64_t>(std::max(1, workers));
    const std::uint64_t span = std::min(kNonceSpace / n, kMaxCount);
    const auto i = static_cast<std::uint64_t>(index);
    NonceSpan result;
    result.from = static_cast<std::uint32_t>(span * i);
    // The last worker also takes the remainder of the division. With 3 workers the span is
    // 1,431,655,765, and the last one starts at 2,863,311,530 with one nonce more, ending exactly
    // at the top of the space.
    result.count = (i == n - 1) ? std::min(kNonceSpace - span * i, kMaxCount) : span;
    return result;
}

} // namespace tamsel::mining::solo
