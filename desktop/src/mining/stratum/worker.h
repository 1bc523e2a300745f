// A pool hashing worker: one thread that loads the hashing library itself,
// proves it with the library's self-test, then scans the nonce ranges it is
// sent, one at a time and in order, resting after each scan to keep to its duty.
// The engine and the thread share nothing but the two message queues.
#pragma once

#include "mining/mailbox.h"
#include "mining/stratum/channel.h"
#include "wallet/bytes.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

namespace tamsel::stratum {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kWorkerReadyTimeout = 30s;
inline constexpr const char *kWorkerThreadPrefix = "tamsel-stratum-";

// The engine could not start; the text is a finished reason.
class EngineStartException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A worker did not report ready in time.
class WorkerStartTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One nonce range to scan. A tag of 0 or more is the engine's generation;
// a negative tag marks a probe. It comes back unchanged in the result.
struct WorkerBatch {
    std::int64_t tag = 0;
    Bytes header; // 80 bytes
    Bytes target; // 32 bytes, most significant first
    std::uint32_t from = 0;
    std::uint32_t count = 0;
};

// The outcome of one batch.
struct WorkerResult {
    std::int64_t tag = 0;
    std::optional<std::uint32_t> nonce; // the first nonce that met the target
    std::uint64_t hashes = 0;
    std::int64_t elapsedUs = 0;
};

namespace detail {

using WorkerInbox = mining::Mailbox<WorkerBatch>;

// The worker is loaded and self-tested; batches go to `inbox`.
struct WorkerReady {
    std::shared_ptr<WorkerInbox> inbox;
};

// The worker cannot go on; it ends after sending this.
struct WorkerFailed {
    std::string message;
};

using WorkerMessage = std::variant<WorkerReady, WorkerFailed, WorkerResult>;

class ReplyPort;

// The rest after a scan of `elapsedUs` that keeps hashing to `duty` of the time.
std::int64_t dutyRestMicros(std::int64_t elapsedUs, double duty);

} // namespace detail

// The engine's handle on one worker; used on the engine's thread only.
class MiningWorker : public QObject {
    Q_OBJECT
public:
    // Starts the thread "tamsel-stratum-<index>" and returns once the worker is ready.
    // Throws EngineStartException with the worker's reason, or WorkerStartTimeout.
    static QCoro::Task<std::unique_ptr<MiningWorker>> spawn(std::optional<std::string> hostLibrary, int index,
                                                            double duty,
                                                            std::chrono::milliseconds readyTimeout = kWorkerReadyTimeout);
    ~MiningWorker() override;

    int index() const { return _index; }
    bool isKilled() const { return _killed; }

    // Queues a batch; dropped once the worker is killed. Never waits.
    void send(WorkerBatch batch);

    // Results in the order the worker sends them; a failure after start is an error event.
    Subscription watchResults(QObject *context, Broadcast<WorkerResult>::OnValue onResult,
                              Broadcast<WorkerResult>::OnError onError);

    // Ends the worker: nothing more is sent or delivered; the thread ends after the
    // scan it is in.
    void kill();

    // Waits until the thread has ended, at most `limit`; true when it has.
    QCoro::Task<bool> waitEnded(std::chrono::milliseconds limit);

private:
    explicit MiningWorker(int index);
    void _drain();
    void _joinIfEnded();

    friend class detail::ReplyPort;

    int _index;
    bool _killed = false;
    std::thread _thread;
    std::shared_ptr<detail::ReplyPort> _port;
    std::shared_ptr<detail::WorkerInbox> _inbox;
    std::shared_ptr<Deferred<std::shared_ptr<detail::WorkerInbox>>> _ready;
    std::shared_ptr<Deferred<bool>> _ended;
    Broadcast<WorkerResult> _results;
};

} // namespace tamsel::stratum
