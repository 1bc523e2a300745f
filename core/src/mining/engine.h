// The solo mining engine: fetches work for the wallet's address from the API
// server, proves that it pays this wallet, splits the nonce space among its
// hashing workers, submits what they find, and reports statistics and
// accepted blocks. All of its logic runs on the event thread; only hashing
// runs on the workers' own threads, which share nothing with it but messages.
#pragma once

#include "api/client.h"
#include "api/messages.h"
#include "mining/engine_types.h"
#include "mining/hashrate_window.h"
#include "mining/solo_worker.h"
#include "wallet/bytes.h"

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tamsel::mining {

// The engine's waits. The product uses the defaults; tests shorten them.
struct EngineTiming {
    static constexpr std::chrono::milliseconds kHelloTimeout{30'000};
    static constexpr std::chrono::milliseconds kFetchGap{1'200};
    static constexpr std::chrono::milliseconds kStatsInterval{2'000};
    static constexpr std::chrono::milliseconds kRefusedRetry{30'000};
    static constexpr std::chrono::milliseconds kFailedFetchRetry{5'000};
    static constexpr std::chrono::milliseconds kAfterSubmit{250};
    static constexpr std::chrono::milliseconds kRefreshSecond{1'000};
    static constexpr std::chrono::milliseconds kWorkerEndWait{3'000};

    std::chrono::milliseconds helloTimeout = kHelloTimeout;         // every worker says hello within
    std::chrono::milliseconds fetchGap = kFetchGap;                 // least time between two work fetches
    std::chrono::milliseconds statsInterval = kStatsInterval;       // statistics while the engine runs
    std::chrono::milliseconds refusedRetry = kRefusedRetry;         // next fetch after refused work
    std::chrono::milliseconds failedFetchRetry = kFailedFetchRetry; // next fetch after a failed request
    std::chrono::milliseconds afterSubmit = kAfterSubmit;           // fetch this long after a submission
    std::chrono::milliseconds refreshSecond = kRefreshSecond;       // one second of the server's refresh_sec
    std::chrono::milliseconds workerEndWait = kWorkerEndWait;       // stop waits this long for workers to end
    std::chrono::milliseconds apiTimeout = api::kTransferTimeout;   // the API client's transfer time-out
};

class MiningEngine : public QObject {
    Q_OBJECT

public:
    // `threads` is at least 1; `duty` is clamped to 0.05..1. Nothing runs yet.
    MiningEngine(std::string address, std::string baseUrl, std::optional<std::string> hostLibrary, int threads,
                 double duty, EngineTiming timing = {}, QObject *parent = nullptr);
    ~MiningEngine() override;

    // From stopped or failed: starts the workers, waits for them, then mines.
    // Completes when the engine runs or has failed (see state()).
    QCoro::Task<> start();
    // Ends the workers (waiting for them at most one scan, without blocking the
    // event thread) and stops; with keepFailure a failed engine stays failed.
    QCoro::Task<> stop(bool keepFailure = false);
    // Closes the API client and both event streams, and ends the waits of any
    // step still under way (it finds the engine stopped); called after stop.
    void dispose();

    EngineState state() const { return _state; }
    int threads() const { return _threads; }
    double duty() const { return _duty; }
    const std::optional<std::string> &error() const { return _error; }

Q_SIGNALS:
    // Both are delivered queued, never inside the call that produced them, and not after dispose().
    void stats(tamsel::mining::MiningStats snapshot);
    void blocks(tamsel::mining::FoundBlock block);

private:
    struct WorkerHandle {
        int index = 0;
        std::thread thread;
        std::future<void> ended;
        std::shared_ptr<solo::WorkerInbox> inbox;
        bool ready = false; // said hello; only then does it get jobs
    };
    struct RetiringWorker {
        std::thread thread;
        std::future<void> ended;
    };
    struct GenWork {
        api::WorkUnit work;
        bool submitted = false;
    };
    struct Submission {
        api::WorkUnit work;
        std::uint32_t nonce = 0;
    };

    void spawnWorker(int index);
    std::vector<RetiringWorker> stopNow(bool keepFailure);
    static QCoro::Task<> retire(std::vector<RetiringWorker> workers, std::chrono::milliseconds wait);
    static void retireBlocking(std::vector<RetiringWorker> workers, std::chrono::milliseconds wait);

    void onWorkerMessage(solo::WorkerMessage message);
    void onFound(std::uint64_t gen, std::uint32_t nonce);
    QCoro::Task<> fetchWork();
    void assignWork();
    void scheduleRefresh(std::chrono::milliseconds delay);
    QCoro::Task<> drainSubmissions();
    QCoro::Task<> submitOne(Submission submission);

    // The engine's own timed waits (at least `duration`, on a precise timer);
    // dispose() and the destructor end them early.
    QCoro::Task<> pause(std::chrono::steady_clock::duration duration);
    void endPauses();

    void fail(std::string text);
    void setState(EngineState state);
    void publishStats();
    void publishBlock(FoundBlock block);

    std::string _address;
    int _threads;
    double _duty;
    std::optional<std::string> _hostLibrary;
    EngineTiming _timing;
    std::unique_ptr<api::ApiClient> _client;
    std::optional<Bytes> _walletScript;

    EngineState _state = EngineState::stopped;
    std::uint64_t _session = 0; // bumped by every start and stop; late results of an older one are dropped
    std::uint64_t _generation = 0;
    std::map<std::uint64_t, GenWork> _genWork;
    std::vector<WorkerHandle> _workers;
    std::shared_ptr<solo::EngineInbox> _inbox;
    std::set<int> _pendingHellos;

    bool _fetching = false;
    std::optional<std::chrono::steady_clock::time_point> _lastFetchStart;
    int _refusedInRow = 0;
    std::int64_t _accepted = 0;
    std::int64_t _rejected = 0;
    std::int64_t _height = 0;
    std::optional<std::string> _error;
    HashrateWindow _hashrate;
    QTimer _refreshTimer;
    QTimer _statsTimer;
    std::deque<Submission> _submissions;
    bool _submitting = false;
    bool _streamsClosed = false;
    std::set<QTimer *> _pauses; // the timers of the waits under way
    bool _pausesEnded = false;
    // Expires when the engine goes; coroutines check it after every wait.
    std::shared_ptr<bool> _life = std::make_shared<bool>(true);
};

} // namespace tamsel::mining
