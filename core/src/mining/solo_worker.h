// The solo engine's hashing worker: the messages it exchanges with the engine,
// the loop it runs on its own thread, and the arithmetic of its batches.
#pragma once

#include "mining/mailbox.h"
#include "wallet/bytes.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace tamsel::mining::solo {

// Engine to worker.
struct JobCommand {
    std::uint64_t gen = 0;
    Bytes header; // 80 bytes
    Bytes target; // 32 bytes, most significant first
    std::uint32_t from = 0;
    std::uint64_t count = 0;
};
// A job, or the request to quit. (A plain struct rather than a variant: GCC 12
// warns falsely about variants of byte vectors moved through the mailbox.)
struct WorkerCommand {
    enum class Kind { job, quit };
    Kind kind = Kind::quit;
    JobCommand job;

    static WorkerCommand jobCommand(JobCommand job) { return {Kind::job, std::move(job)}; }
    static WorkerCommand quitCommand() { return {Kind::quit, {}}; }
};
using WorkerInbox = Mailbox<WorkerCommand>;

// Worker to engine; `worker` is the sender's index.
struct HelloMessage {
    int worker = 0;
};
struct ProgressMessage {
    int worker = 0;
    std::uint64_t gen = 0;
    std::uint64_t hashes = 0; // done in the batch
    std::int64_t micros = 0;  // the batch took
};
struct FoundMessage {
    int worker = 0;
    std::uint64_t gen = 0;
    std::uint32_t nonce = 0;
};
struct ErrorMessage {
    int worker = 0;
    std::string message;
};
using WorkerMessage = std::variant<HelloMessage, ProgressMessage, FoundMessage, ErrorMessage>;

// The engine's inbox: workers post from their threads, and each message is
// handed to the engine on its event thread, one queued invocation per message.
// Once closed, posts fail and messages still in flight are dropped.
class EngineInbox : public std::enable_shared_from_this<EngineInbox> {
public:
    using Handler = std::function<void(WorkerMessage)>;

    // `handler` runs on `receiver`'s thread, and only while `receiver` lives.
    static std::shared_ptr<EngineInbox> open(QObject *receiver, Handler handler);

    // False when the inbox is closed (the message is dropped).
    bool post(WorkerMessage message);
    void close();
    bool isClosed() const;

private:
    EngineInbox(QObject *receiver, Handler handler);
    void deliverOne();

    mutable std::mutex _mutex;
    Mailbox<WorkerMessage> _queue;
    QObject *_receiver;
    Handler _handler;
    bool _closed = false;
};

// What a worker is started with, in the protocol's order, plus its own inbox.
struct WorkerSetup {
    std::shared_ptr<EngineInbox> engine;
    std::optional<std::string> hostLibrary; // none: the development path
    int index = 0;
    double duty = 1.0;
    std::shared_ptr<WorkerInbox> inbox;
};

// The worker's whole life: open the library, pass its self-test, say hello,
// then scan the jobs it is sent until it is told to quit.
void runSoloWorker(WorkerSetup setup);

// Batch arithmetic, kept apart so that it can be checked on its own.
inline constexpr std::int64_t kFullBatchMicros = 700'000;
inline constexpr std::int64_t kMinBatchMicros = 50'000;
inline constexpr std::uint32_t kFirstBatch = 8;
inline constexpr std::uint32_t kMinBatch = 4;
inline constexpr std::uint32_t kMaxBatch = 65'536;
inline constexpr std::int64_t kTunableAfterMicros = 1'000;
inline constexpr std::chrono::milliseconds kIdleWait{100};

// The time one scan should take: duty × 0.7 s, within 50..700 ms.
std::int64_t batchTargetMicros(double duty);
// The next batch size after a scan of `hashes` that took `micros`.
std::uint32_t nextBatchSize(std::uint32_t current, std::int64_t targetMicros, std::uint64_t hashes, std::int64_t micros);
// The rest after a scan that brings the worker's busy share down to `duty`.
std::int64_t restMicros(std::int64_t micros, double duty);

// Worker `index` of `workers` scans `count` nonces from `from`; together they
// cover 0..0xFFFFFFFE (one worker) or the whole 32-bit space.
struct NonceSpan {
    std::uint32_t from = 0;
    std::uint64_t count = 0;
};
NonceSpan nonceSpan(int index, int workers);

} // namespace tamsel::mining::solo
