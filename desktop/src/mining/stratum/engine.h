// The pool mining engine: connects to a Stratum pool, refuses any job whose
// coinbase does not pay this wallet in full, hands nonce ranges to its hashing
// workers, submits shares, recognises found blocks and reconnects after a lost
// connection. It publishes the same statistics and found blocks as the solo engine.
#pragma once

#include "mining/engine_types.h"
#include "mining/hashrate_window.h"
#include "mining/stratum/channel.h"
#include "mining/stratum/client.h"
#include "mining/stratum/endpoint.h"
#include "mining/stratum/wire.h"
#include "mining/stratum/worker.h"
#include "wallet/bytes.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::stratum {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kWorkDeadline = 20s;
inline constexpr std::chrono::milliseconds kStatsTick = 1s;
inline constexpr std::chrono::milliseconds kSubmitGap = 60ms;
// Attempt n waits the n-th delay; every attempt from the fifth on waits the last.
inline constexpr std::array<std::chrono::milliseconds, 5> kReconnectDelays = {5s, 10s, 20s, 30s, 60s};
inline constexpr std::uint32_t kFirstBatchSize = 8;
inline constexpr std::uint32_t kMinBatchSize = 4;
inline constexpr std::uint32_t kMaxBatchSize = 65536;
// One scan aims at duty × 0.7 s, within 50 ms and 700 ms.
inline constexpr double kBatchTimeScaleUs = 700000.0;
inline constexpr std::int64_t kMinBatchTimeUs = 50000;
inline constexpr std::int64_t kMaxBatchTimeUs = 700000;
inline constexpr int kMaxWaitingSubmissions = 2;
inline constexpr std::size_t kMaxWaitingProbes = 9;
// A worker holds at most this many regular batches, so a new job reaches it after
// the scan it is in rather than behind a backlog of stale ranges.
inline constexpr int kMaxBatchesHeld = 1;
inline constexpr std::uint64_t kNoncesPerHeader = std::uint64_t{1} << 32;
inline constexpr std::size_t kMinExtranonce2Size = 1;
inline constexpr std::size_t kMaxExtranonce2Size = 8;
inline constexpr double kMinDuty = 0.05;
inline constexpr double kMaxDuty = 1.0;
// How long `stop` waits for the worker threads to leave their last scan.
inline constexpr std::chrono::milliseconds kWorkerEndWait = 3s;
inline constexpr const char *kReconnectingText = "Reconnecting to the pool…";

// The engine's delays and limits; tests shorten them, the product keeps the defaults.
struct StratumEngineOptions {
    std::chrono::milliseconds connectTimeout = kConnectTimeout;
    std::chrono::milliseconds requestTimeout = kRequestTimeout;
    std::chrono::milliseconds workDeadline = kWorkDeadline;
    std::chrono::milliseconds statsTick = kStatsTick;
    std::chrono::milliseconds submitGap = kSubmitGap;
    std::vector<std::chrono::milliseconds> reconnectDelays{kReconnectDelays.begin(), kReconnectDelays.end()};
    std::chrono::milliseconds workerReadyTimeout = kWorkerReadyTimeout;
    std::chrono::milliseconds workerEndWait = kWorkerEndWait;
    // Nonces handed out per header before a fresh extranonce2 is drawn (1 to 2^32).
    std::uint64_t noncesPerHeader = kNoncesPerHeader;
    // The password sent with mining.authorize.
    std::string poolPassword = kDefaultPoolPassword;
};

class StratumEngine : public QObject {
    Q_OBJECT
public:
    StratumEngine(std::string address, PoolEndpoint endpoint, std::string hostLibrary, int threads, double duty,
                  StratumEngineOptions options = {}, QObject *parent = nullptr);
    ~StratumEngine() override;

    // Connects, starts the workers and completes once mining; throws
    // EngineStartException (the state is then failed). Does nothing unless
    // stopped or failed.
    QCoro::Task<void> start();

    // Ends all activity; completes when workers, timers and the connection are gone.
    // A failed engine stays failed, with its error text.
    QCoro::Task<void> stop();

    // Closes the stats and blocks streams; called after `stop` by the owner.
    void dispose();

    mining::EngineState state() const { return _state; }
    int threads() const { return _threads; }
    double duty() const { return _duty; }
    const PoolEndpoint &endpoint() const { return _endpoint; }
    // Counts header changes (new jobs and extranonce rotations).
    std::int64_t generation() const { return _generation; }
    int reconnectAttempts() const { return _reconnectAttempts; }
    int submissionsWaiting() const;

signals:
    // Delivered queued, never inside the call that produced them, and not after dispose().
    void stats(tamsel::mining::MiningStats snapshot);
    void blocks(tamsel::mining::FoundBlock block);

private:
    struct LaterDeleter {
        void operator()(QObject *object) const { object->deleteLater(); }
    };
    using ClientPtr = std::unique_ptr<StratumClient, LaterDeleter>;

    struct WorkerSlot {
        std::unique_ptr<MiningWorker> worker;
        std::uint32_t batchSize = kFirstBatchSize;
        int held = 0; // regular batches sent and not yet answered
        Subscription results;
    };

    struct PendingShare {
        QPointer<StratumClient> client;
        StratumJob job;
        Bytes extranonce2;
        std::uint32_t nonce = 0;
        std::int64_t probe = 0; // the probe of this share, 0 for none
    };

    // A share being checked against the network target. It is reported as a
    // found block only once it is known both to be a block and to have been
    // accepted by the pool: a block that never reached the pool pays nothing.
    struct Probe {
        std::int64_t height = 0;
        std::string txid;
        std::int64_t paid = 0;
        std::optional<PendingShare> unsent; // kept when the share could not be queued
        bool queued = false;                // the share is on its way to the pool
        std::optional<bool> isBlock;        // the probe's answer
        std::optional<bool> accepted;       // the pool's answer
    };

    [[noreturn]] void _failStart(const std::string &text);
    void _fail(const std::string &text);
    void _setState(mining::EngineState state);
    ClientPtr _makeClient() const;
    void _discardClient();
    void _listen(StratumClient *client);
    void _onJob(const StratumJob &job);
    void _onDifficulty(double difficulty);
    void _onResult(std::size_t worker, const WorkerResult &result);
    void _onWorkerFailed(const std::string &message);
    std::optional<Bytes> _randomExtranonce2();
    void _rotateExtranonce();
    void _feed(std::size_t worker);
    void _feedAll();
    void _probe(std::size_t worker, std::uint32_t nonce);
    void _settleProbe(std::int64_t number);
    void _noteShareAnswer(std::int64_t probe, bool accepted);
    void _reportBlock(const Probe &probe);
    std::optional<PendingShare> _shareFor(std::uint32_t nonce, std::int64_t probe) const;
    bool _queueShare(PendingShare share, bool evenWhenFull);
    QCoro::Task<void> _sendShares();
    QCoro::Task<void> _sendShare(PendingShare share);
    void _armDeadline();
    void _onDeadline();
    void _beginReconnect();
    QCoro::Task<void> _reconnectLoop();
    void _tearDownNow();
    QCoro::Task<void> _tearDown();
    void _emitStats();

    const std::string _address;
    const PoolEndpoint _endpoint;
    const std::string _hostLibrary;
    const int _threads;
    const double _duty;
    const StratumEngineOptions _options;
    const std::optional<Bytes> _walletScript;

    mining::EngineState _state = mining::EngineState::stopped;
    bool _stopping = false;
    bool _disposed = false;
    ClientPtr _client;
    QPointer<StratumClient> _connecting; // a client whose connect is still running
    std::vector<WorkerSlot> _workers;
    std::vector<std::unique_ptr<MiningWorker>> _retired; // ended, their threads not yet gone

    std::optional<StratumJob> _job;
    std::int64_t _generation = 0;
    Bytes _extranonce2 = Bytes(4, 0);
    Bytes _header = Bytes(kHeaderSize, 0);
    std::uint64_t _nonceCursor = 0;
    Bytes _shareTarget;
    Bytes _networkTarget = Bytes(kTargetSize, 0);
    std::int64_t _height = 0;
    std::string _txid;
    std::int64_t _paid = 0;
    std::map<std::int64_t, Probe> _probes;
    std::int64_t _probeCounter = 0;

    std::int64_t _accepted = 0;
    std::int64_t _rejected = 0;
    std::optional<std::string> _error;
    std::optional<std::string> _status;
    mining::HashrateWindow _hashrate;
    int _reconnectAttempts = 0;

    std::deque<PendingShare> _submitQueue;
    bool _sendingShare = false;
    bool _submitChainRunning = false;
    std::chrono::steady_clock::time_point _lastSubmit{}; // the clock's epoch: the first share never waits

    QTimer _statsTicker;
    QTimer _workDeadline;
    Pause _reconnectPause;
    Pause _submitPause;
    Subscription _jobsSubscription;
    Subscription _difficultiesSubscription;
};

namespace detail {

// The scan time one batch aims at for a duty, in microseconds.
std::int64_t batchTimeUs(double duty);

// The next batch size after a scan of `hashes` in `elapsedUs`.
std::uint32_t tunedBatchSize(std::uint32_t current, std::uint64_t hashes, std::int64_t elapsedUs, double duty);

// An error's text, cut before ", address =" where the platform appends the peer.
std::string shortReason(const std::string &text);

// How one attempt to connect and log in ended: the pool's refusal, or why it
// could not be reached; neither when the client is logged in.
struct ConnectOutcome {
    std::optional<std::string> refused;
    std::optional<std::string> unreachable;
};

// Connects and logs in `client` for `address`. The client must outlive the call;
// the caller checks its own liveness after awaiting it.
QCoro::Task<ConnectOutcome> connectClient(StratumClient &client, std::string address);

// The wait before reconnect attempt `attempt` (counting from 0).
std::chrono::milliseconds reconnectDelay(const std::vector<std::chrono::milliseconds> &delays, int attempt);

} // namespace detail

} // namespace tamsel::stratum
