/*
 * Keeps worker threads hashing on server work for one payout address and hands in what they find.
 * start spawns the workers and waits for their hellos; fetchWork then fetches, checks and
 * distributes work and re-arms the timer that calls it again. Found nonces pass through onFound
 * and drainSubmissions to submitOne, which ends by fetching anew. A QCoro task runs at once up to
 * its first wait, so several are started without being awaited. After a wait the engine may be
 * gone or restarted, hence the checks of _life and _session before members are used.
 */
#include "mining/engine.h"

#include "api/errors.h"
#include "mining/thread_plan.h"
#include "mining/work_check.h"

#include <QDateTime>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace tamsel::mining {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRefusalsBeforeFailing = 3;
constexpr std::uint64_t kOlderGenerationsKept = 4; // with the newest, five generations stay
constexpr std::chrono::milliseconds kRetirePoll{10};
constexpr std::chrono::milliseconds kStartPoll{10};

// Starts `timer` once, on a precise timer (a coarse one may fire early), for
// what is left until `until`, at least 1 ms.
void startPreciseUntil(QTimer &timer, Clock::time_point until)
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    timer.start(std::max(left, 1ms));
}

// Waits at least `duration`.
QCoro::Task<> sleepAtLeast(Clock::duration duration)
{
    const auto until = Clock::now() + duration;
    while (Clock::now() < until) {
        QTimer timer;
        startPreciseUntil(timer, until);
        co_await timer;
    }
}

} // namespace

// Accepts a bad address: _walletScript then stays empty and start reports the failure.
// _walletScript is built from the member _address, since the parameter has been moved from, so
// _address has to be initialized earlier.
MiningEngine::MiningEngine(std::string address, std::string baseUrl, std::optional<std::string> hostLibrary,
                           int threads, double duty, EngineTiming timing, QObject *parent)
    : QObject(parent),
      _address(std::move(address)),
      _threads(std::max(1, threads)),
      _duty(std::clamp(duty, kMinDuty, kMaxDuty)),
      _hostLibrary(std::move(hostLibrary)),
      _timing(timing),
      _client(std::make_unique<api::ApiClient>(std::move(baseUrl), timing.apiTimeout)),
      _walletScript(scriptForAddress(_address))
{
    _refreshTimer.setSingleShot(true);
    _refreshTimer.setTimerType(Qt::PreciseTimer);
    connect(&_refreshTimer, &QTimer::timeout, this, [this] { fetchWork(); });
    connect(&_statsTimer, &QTimer::timeout, this, [this] { publishStats(); });
}

MiningEngine::~MiningEngine()
{
    // Goes first, so that the pauses resumed by endPauses find _life expired and return without
    // touching members of the dying engine.
    _life.reset();
    _streamsClosed = true;
    endPauses();
    // An owner that forgot stop() still gets its threads ended; this waits at most one scan.
    retireBlocking(stopNow(false), _timing.workerEndWait);
}

QCoro::Task<> MiningEngine::start()
{
    if (_state != EngineState::stopped && _state != EngineState::failed)
        co_return;
    // A failed engine keeps its workers until stop(); a start without one ends them first.
    if (!_workers.empty())
        retire(stopNow(true), _timing.workerEndWait);
    // Taken after stopNow, which also raises _session; from here a different value means this
    // start was stopped.
    const std::uint64_t session = ++_session;
    _error.reset();
    setState(EngineState::starting);
    if (!_walletScript) {
        fail(_address + " is not a valid payout address — refusing to mine");
        co_return;
    }

    _inbox = solo::EngineInbox::open(this, [this](solo::WorkerMessage message) { onWorkerMessage(std::move(message)); });
    try {
        for (int index = 0; index < _threads; ++index)
            spawnWorker(index);
    } catch (const std::system_error &) {
        // The system would not give us another thread.
        retire(stopNow(false), _timing.workerEndWait);
        fail("mining workers failed to start");
        co_return;
    }

    // Wait for every hello; a worker that fails instead ends the wait at once.
    // (Polled: awaiting a signal that may fire twice before it is delivered is not safe.)
    const std::weak_ptr<bool> alive = _life;
    const auto deadline = Clock::now() + _timing.helloTimeout;
    while (!_pendingHellos.empty() && _state == EngineState::starting && _session == session
           && Clock::now() < deadline) {
        co_await pause(kStartPoll);
        if (alive.expired())
            co_return;
    }
    if (_session != session)
        co_return; // stopped meanwhile
    if (_state == EngineState::failed) {
        co_await stop(true);
        co_return;
    }
    if (!_pendingHellos.empty()) {
        // stopNow(false) sets the state to stopped, so fail has to follow it. Both precede the
        // wait, so the failure shows before the threads have ended.
        auto retiring = stopNow(false);
        fail("mining workers failed to start");
        co_await retire(std::move(retiring), _timing.workerEndWait);
        co_return;
    }
    setState(EngineState::running);
    _statsTimer.start(_timing.statsInterval);
    fetchWork();
}

// Adds one worker with its own inbox and end signal. The pending hello is entered before the
// thread exists, so no answer can come ahead of its entry. If the thread cannot be created, start
// catches the error and its stopNow clears that entry.
void MiningEngine::spawnWorker(int index)
{
    WorkerHandle handle;
    handle.index = index;
    handle.inbox = std::make_shared<solo::WorkerInbox>();
    solo::WorkerSetup setup{_inbox, _hostLibrary, index, _duty, handle.inbox};
    std::promise<void> ended;
    handle.ended = ended.get_future();
    _pendingHellos.insert(index);
    handle.thread = std::thread([setup = std::move(setup), ended = std::move(ended)]() mutable {
        solo::runSoloWorker(std::move(setup));
        ended.set_value_at_thread_exit();
    });
    _workers.push_back(std::move(handle));
}

QCoro::Task<> MiningEngine::stop(bool keepFailure)
{
    co_await retire(stopNow(keepFailure), _timing.workerEndWait);
}

// Does the part of a stop that needs no waiting and returns the threads for retire or
// retireBlocking to end; dropping the result would destroy joinable threads and terminate the
// program. _generation is not reset, so a find from before the stop cannot match work of a later
// session.
std::vector<MiningEngine::RetiringWorker> MiningEngine::stopNow(bool keepFailure)
{
    _refreshTimer.stop();
    _statsTimer.stop();
    std::vector<RetiringWorker> retiring;
    for (WorkerHandle &worker : _workers) {
        // Every worker's inbox exists from its start, so even one that has not
        // said hello yet learns to quit at its next look.
        worker.inbox->post(solo::WorkerCommand::quitCommand());
        worker.inbox->close();
        retiring.push_back({std::move(worker.thread), std::move(worker.ended)});
    }
    _workers.clear();
    _pendingHellos.clear();
    if (_inbox) {
        _inbox->close();
        _inbox.reset();
    }
    _genWork.clear();
    // The fetch cut off here returns without clearing the flag, because _session no longer
    // matches; left set, it would block fetchWork after a restart.
    _fetching = false;
    ++_session;
    if (!(keepFailure && _state == EngineState::failed))
        _state = EngineState::stopped;
    publishStats();
    return retiring;
}

// Waits without blocking the event loop, polling because a std::future cannot wake a coroutine,
// then joins the ended threads and detaches the rest. It holds the workers itself and uses no
// engine state, so it can run on unawaited.
QCoro::Task<> MiningEngine::retire(std::vector<RetiringWorker> workers, std::chrono::milliseconds wait)
{
    const auto deadline = Clock::now() + wait;
    const auto allEnded = [&workers] {
        return std::all_of(workers.begin(), workers.end(),
                           [](const RetiringWorker &w) { return w.ended.wait_for(0s) == std::future_status::ready; });
    };
    while (!allEnded() && Clock::now() < deadline)
        co_await sleepAtLeast(kRetirePoll);
    retireBlocking(std::move(workers), 0ms);
}

void MiningEngine::retireBlocking(std::vector<RetiringWorker> workers, std::chrono::milliseconds wait)
{
    // One deadline covers the whole list, so ten stuck workers cost one wait, not ten.
    const auto deadline = Clock::now() + wait;
    for (RetiringWorker &worker : workers) {
        if (!worker.thread.joinable())
            continue;
        if (worker.ended.wait_until(deadline) == std::future_status::ready)
            worker.thread.join();
        else
            worker.thread.detach(); // stuck inside the library; it shares nothing, so it may end on its own
    }
}

void MiningEngine::dispose()
{
    _client->close();
    _streamsClosed = true;
    endPauses();
}

// Like sleepAtLeast, but endPauses can cut it short, for which the timer is listed in _pauses
// while it waits. Callers must recheck the engine's state afterwards and not count on the full
// time having passed.
QCoro::Task<> MiningEngine::pause(Clock::duration duration)
{
    const std::weak_ptr<bool> alive = _life;
    const auto until = Clock::now() + duration;
    while (!_pausesEnded && Clock::now() < until) {
        QTimer timer;
        startPreciseUntil(timer, until);
        _pauses.insert(&timer);
        co_await timer;
        if (alive.expired())
            co_return; // the engine went; its destructor ended this pause
        _pauses.erase(&timer);
    }
}

void MiningEngine::endPauses()
{
    _pausesEnded = true;
    // Each pause resumes at once, inside this call, and finds the engine stopped
    // or gone; none is left holding its step until a timer that may never fire.
    const std::set<QTimer *> pauses = std::exchange(_pauses, {});
    // The loop runs over a set taken out of _pauses, because a resumed pause erases its own timer
    // from _pauses.
    for (QTimer *timer : pauses) {
        timer->stop();
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    }
}

// An error only sets the failed state and its text; the workers stay until stop or the next start.
// While the engine is starting, the polling loop in start notices and stops them.
void MiningEngine::onWorkerMessage(solo::WorkerMessage message)
{
    if (auto *hello = std::get_if<solo::HelloMessage>(&message)) {
        for (WorkerHandle &worker : _workers) {
            if (worker.index == hello->worker)
                worker.ready = true;
        }
        _pendingHellos.erase(hello->worker);
    } else if (auto *progress = std::get_if<solo::ProgressMessage>(&message)) {
        _hashrate.add(Clock::now(), progress->hashes);
    } else if (auto *found = std::get_if<solo::FoundMessage>(&message)) {
        onFound(found->gen, found->nonce);
    } else if (auto *error = std::get_if<solo::ErrorMessage>(&message)) {
        fail(error->message);
    }
}

// Calls that arrive while a fetch is under way, its pause included, are dropped. A failed request,
// refused work and good work each schedule the next refresh, unless the engine fails, so the cycle
// keeps itself going.
QCoro::Task<> MiningEngine::fetchWork()
{
    if (_state != EngineState::running || _fetching)
        co_return;
    _fetching = true;
    const std::uint64_t session = _session;
    const std::weak_ptr<bool> alive = _life;
    // After a wait: false when the engine went, or was stopped (which cleared the flag).
    const auto stillOurs = [&] { return !alive.expired() && _session == session; };

    if (_lastFetchStart) {
        const auto since = Clock::now() - *_lastFetchStart;
        // Spaces the starts of fetches, not their ends: with a gap of 5 s and a last start 2 s
        // ago, it pauses 3 s. _lastFetchStart survives a stop, so the gap holds across a restart
        // too.
        if (since < _timing.fetchGap) {
            co_await pause(_timing.fetchGap - since);
            if (!stillOurs())
                co_return;
            if (_state != EngineState::running) {
                _fetching = false;
                co_return;
            }
        }
    }
    _lastFetchStart = Clock::now();

    std::optional<api::WorkUnit> work;
    std::optional<std::string> failure;
    try {
        work = co_await _client->work(_address);
    } catch (const std::exception &error) {
        failure = api::humanApiError(error);
    }
    // On a changed session _fetching is left alone, since a fetch of the newer session may hold
    // it.
    if (!stillOurs())
        co_return;
    _fetching = false;
    if (_state != EngineState::running)
        co_return;
    if (failure) {
        _error = *failure;
        scheduleRefresh(_timing.failedFetchRetry);
        publishStats();
        co_return;
    }

    if (const auto reason = checkWork(*work, *_walletScript)) {
        // Counts refusals since the last good work; a failed request in between neither raises nor
        // resets it.
        ++_refusedInRow;
        _error = "refused work from the server: " + *reason;
        if (_refusedInRow >= kRefusalsBeforeFailing) {
            fail("the server is not paying this wallet: " + *reason);
            co_return;
        }
        scheduleRefresh(_timing.refusedRetry);
        publishStats();
        co_return;
    }

    _refusedInRow = 0;
    _error.reset();
    _height = work->height;
    ++_generation;
    _genWork[_generation] = GenWork{*work, false};
    // At generation 6 the entries below 2 go and 2 to 6 stay. The condition also keeps the
    // unsigned subtraction from wrapping for generations 1 to 3.
    if (_generation > kOlderGenerationsKept)
        _genWork.erase(_genWork.begin(), _genWork.lower_bound(_generation - kOlderGenerationsKept));
    assignWork();
    scheduleRefresh(_timing.refreshSecond * work->refreshSec);
    publishStats();
}

// Needs an entry for _generation in _genWork, or at() throws. Spans are computed from the number
// of all workers, ready or not, so a worker's span does not depend on who else is ready.
void MiningEngine::assignWork()
{
    const api::WorkUnit &work = _genWork.at(_generation).work;
    const Bytes header = hexBytes(work.headerHex);
    const Bytes target = hexBytes(work.targetHex);
    const int workers = static_cast<int>(_workers.size());
    for (const WorkerHandle &worker : _workers) {
        if (!worker.ready)
            continue;
        const solo::NonceSpan span = solo::nonceSpan(worker.index, workers);
        worker.inbox->post(
            solo::WorkerCommand::jobCommand(solo::JobCommand{_generation, header, target, span.from, span.count}));
    }
}

void MiningEngine::scheduleRefresh(std::chrono::milliseconds delay)
{
    _refreshTimer.start(delay);
}

// Queues at most one nonce per generation and ignores generations already dropped. The work is
// copied into the queue, since its _genWork entry can be erased before its turn comes.
void MiningEngine::onFound(std::uint64_t gen, std::uint32_t nonce)
{
    const auto it = _genWork.find(gen);
    if (it == _genWork.end() || it->second.submitted)
        return;
    it->second.submitted = true;
    _submissions.push_back({it->second.work, nonce});
    if (!_submitting)
        drainSubmissions();
}

// Sends queued finds one at a time. _submitting keeps onFound from starting a second loop; a find
// queued meanwhile is picked up by this one. Entries reached while the engine is not running are
// discarded.
QCoro::Task<> MiningEngine::drainSubmissions()
{
    _submitting = true;
    const std::weak_ptr<bool> alive = _life;
    while (!_submissions.empty()) {
        Submission next = std::move(_submissions.front());
        _submissions.pop_front();
        if (_state != EngineState::running)
            continue;
        co_await submitOne(std::move(next));
        if (alive.expired())
            co_return;
    }
    _submitting = false;
}

// Checks _life but not _session, so the counters are updated even after a stop. A failed request
// counts as rejected. The closing pause also delays the next queued submission, because
// drainSubmissions awaits this task.
QCoro::Task<> MiningEngine::submitOne(Submission submission)
{
    const std::weak_ptr<bool> alive = _life;
    std::optional<api::SubmitResult> result;
    std::optional<std::string> failure;
    try {
        result = co_await _client->submit(submission.work.workId, submission.nonce);
    } catch (const std::exception &error) {
        failure = api::humanApiError(error);
    }
    if (alive.expired())
        co_return;
    // A block the server took counts even when the engine stopped meanwhile.
    if (failure) {
        ++_rejected;
        _error = *failure;
    } else if (result->accepted) {
        ++_accepted;
        publishBlock(FoundBlock{submission.work.height, coinbaseTxid(submission.work.coinbaseHex),
                                submission.work.rewardSat, QDateTime::currentSecsSinceEpoch()});
    } else {
        ++_rejected;
        _error = "block rejected: " + result->reason.value_or("unknown");
    }
    publishStats();
    co_await pause(_timing.afterSubmit);
    if (alive.expired())
        co_return;
    fetchWork();
}

// Sets the text first, so that the snapshot published by setState carries it.
void MiningEngine::fail(std::string text)
{
    _error = std::move(text);
    setState(EngineState::failed);
}

void MiningEngine::setState(EngineState state)
{
    _state = state;
    publishStats();
}

// Takes the figures now but emits from the event loop, so a slot does not run inside the method
// that published. Qt drops the queued call if the engine is destroyed first.
void MiningEngine::publishStats()
{
    if (_streamsClosed)
        return;
    const MiningStats snapshot{_threads, _duty, _hashrate.rate(Clock::now()), _height, _accepted, _rejected, _error,
                               std::nullopt, _hashrate.total()};
    QMetaObject::invokeMethod(
        this, [this, snapshot] {
            if (!_streamsClosed)
                Q_EMIT stats(snapshot);
        },
        Qt::QueuedConnection);
}

// Queued like the stats, so listeners get a block in order with the snapshots published around it.
void MiningEngine::publishBlock(FoundBlock block)
{
    if (_streamsClosed)
        return;
    QMetaObject::invokeMethod(
        this, [this, block] {
            if (!_streamsClosed)
                Q_EMIT blocks(block);
        },
        Qt::QueuedConnection);
}

} // namespace tamsel::mining
