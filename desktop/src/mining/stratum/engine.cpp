/*
 * Mines for one payout address on one pool: it turns the pool's jobs into block headers, deals
 * nonce ranges to workers and sends the shares they find back. Jobs and difficulties come in from
 * the client, and each worker result passes through _onResult, which asks for the next batch and
 * starts a probe for a found nonce. _state decides what may run, and _generation ties a result to
 * the header it was made from. The engine can be stopped or destroyed while a coroutine waits, so
 * code that uses members after a wait checks self first.
 */
#include "mining/stratum/engine.h"

#include "mining/stratum/payout_check.h"
#include "mining/work_check.h"
#include "native/host_library.h"

#include <QDateTime>
#include <QFileInfo>

#include <openssl/rand.h>

#include <algorithm>
#include <cmath>

namespace tamsel::stratum {

using mining::EngineState;
using Clock = std::chrono::steady_clock;

namespace {

double clampDuty(double duty)
{
    return std::clamp(duty, kMinDuty, kMaxDuty);
}

StratumEngineOptions sane(StratumEngineOptions options)
{
    // At least 1, because with 0 every _feed would rotate the header and send an empty batch.
    options.noncesPerHeader = std::clamp<std::uint64_t>(options.noncesPerHeader, 1, kNoncesPerHeader);
    return options;
}

std::string missingLibraryText()
{
#ifdef _WIN32
    constexpr const char *kProgramFile = "tamsel-pc.exe";
#else
    constexpr const char *kProgramFile = "tamsel-pc";
#endif
    return native::hostLibraryName() + " is missing next to " + kProgramFile
           + ". Restore the full unzipped folder and start again.";
}

} // namespace

namespace detail {

std::int64_t batchTimeUs(double duty)
{
    return std::clamp<std::int64_t>(std::llround(duty * kBatchTimeScaleUs), kMinBatchTimeUs, kMaxBatchTimeUs);
}

std::uint32_t tunedBatchSize(std::uint32_t current, std::uint64_t hashes, std::int64_t elapsedUs, double duty)
{
    constexpr std::int64_t kMinMeasurableUs = 1000;
    constexpr double kNewWeight = 0.7;
    constexpr double kOldWeight = 0.3;
    // Too short a time gives no usable speed, and zero would divide by zero below; the size then
    // stays as it was.
    if (elapsedUs <= kMinMeasurableUs || hashes == 0)
        return current;
    // Scales the batch to the time wanted for this duty, then blends it with the old size to damp
    // jumps. If 100000 hashes took 200000 us and 100000 us are wanted, aimed is 50000; with a
    // current size of 100000 the result is 0.7 * 50000 + 0.3 * 100000 = 65000, before the limits
    // apply.
    const double aimed = static_cast<double>(hashes) * static_cast<double>(batchTimeUs(duty))
                         / static_cast<double>(elapsedUs);
    const auto size = std::llround(kNewWeight * aimed + kOldWeight * current);
    return static_cast<std::uint32_t>(std::clamp<long long>(size, kMinBatchSize, kMaxBatchSize));
}

std::string shortReason(const std::string &text)
{
    const auto cut = text.find(", address =");
    // Drops the trailing connection details: "Connection refused, address = a, port = 1" becomes
    // "Connection refused". A match at position 0 would leave nothing, so that text is returned
    // whole.
    if (cut == std::string::npos || cut == 0)
        return text;
    return text.substr(0, cut);
}

// Turns the exceptions of connect into values, so that callers can tell a refusal, which is final,
// from an unreachable pool, which _reconnectLoop tries again. Both fields empty means success. The
// client is held by reference and must outlive the wait.
QCoro::Task<ConnectOutcome> connectClient(StratumClient &client, std::string address)
{
    ConnectOutcome outcome;
    try {
        co_await client.connect(address);
    } catch (const StratumAuthRejected &error) {
        outcome.refused = error.what();
    } catch (const std::exception &error) {
        outcome.unreachable = shortReason(error.what());
    }
    co_return outcome;
}

std::chrono::milliseconds reconnectDelay(const std::vector<std::chrono::milliseconds> &delays, int attempt)
{
    if (delays.empty())
        return std::chrono::milliseconds::zero();
    // Attempts beyond the list keep using its last entry: with three delays, attempts 0, 1, 2 and
    // 3 take entries 0, 1, 2 and 2.
    const auto index = std::min<std::size_t>(static_cast<std::size_t>(std::max(attempt, 0)), delays.size() - 1);
    return delays[index];
}

} // namespace detail

// The wallet script is made from the member _address because the parameter has already been moved
// from. An address that yields no script is not reported here but by start(). Until the pool sends
// a difficulty, shares are measured against difficulty 1.
StratumEngine::StratumEngine(std::string address, PoolEndpoint endpoint, std::string hostLibrary, int threads,
                             double duty, StratumEngineOptions options, QObject *parent)
    : QObject(parent),
      _address(std::move(address)),
      _endpoint(std::move(endpoint)),
      _hostLibrary(std::move(hostLibrary)),
      _threads(std::max(threads, 1)),
      _duty(clampDuty(duty)),
      _options(sane(std::move(options))),
      _walletScript(mining::scriptForAddress(_address)),
      _shareTarget(targetToBe32(shareTarget(1.0)))
{
    _statsTicker.setInterval(_options.statsTick);
    QObject::connect(&_statsTicker, &QTimer::timeout, this, &StratumEngine::_emitStats);
    _workDeadline.setSingleShot(true);
    _workDeadline.setInterval(_options.workDeadline);
    QObject::connect(&_workDeadline, &QTimer::timeout, this, &StratumEngine::_onDeadline);
}

StratumEngine::~StratumEngine()
{
    // A destructor cannot wait for the workers to end, so it sets both flags, which silence
    // signals and stop further work, and then uses the tear-down that does not wait.
    _stopping = true;
    _disposed = true;
    _tearDownNow();
}

int StratumEngine::submissionsWaiting() const
{
    // The share being sent has already left the queue, so it is added here to count against the
    // limit.
    return static_cast<int>(_submitQueue.size()) + (_sendingShare ? 1 : 0);
}

// ---- start and stop ------------------------------------------------------------

QCoro::Task<void> StratumEngine::start()
{
    // Only a stopped or failed engine can start; in the other states the call does nothing, so a
    // second start() cannot add a second set of workers.
    if (_state != EngineState::stopped && _state != EngineState::failed)
        co_return;
    QPointer<StratumEngine> self(this);
    _stopping = false;
    _error.reset();
    _status.reset();
    _reconnectAttempts = 0;
    _setState(EngineState::starting);

    if (!_walletScript)
        _failStart(_address + " is not a valid payout address — refusing to mine");
    if (!QFileInfo::exists(QString::fromStdString(_hostLibrary)))
        _failStart(missingLibraryText());

    ClientPtr client = _makeClient();
    // Lets _tearDownNow close this client while it is still connecting, as it is not yet in
    // _client.
    _connecting = client.get();
    const auto [refused, unreachable] = co_await detail::connectClient(*client, _address);
    if (!self)
        co_return;
    _connecting = nullptr;
    if (refused || unreachable)
        client->close();
    // Comes before the failure tests: stop() closes the connecting client, and the error this
    // causes must not be recorded as a failed start.
    if (_stopping)
        co_return;
    if (refused)
        _failStart("the pool refused this address: " + *refused);
    if (unreachable)
        _failStart("could not reach the pool at " + _endpoint.label() + ": " + *unreachable);
    _client = std::move(client);

    for (int index = 0; index < _threads; ++index) {
        std::unique_ptr<MiningWorker> worker;
        std::optional<std::string> failure;
        try {
            worker = co_await MiningWorker::spawn(_hostLibrary, index, _duty, _options.workerReadyTimeout);
        } catch (const EngineStartException &error) {
            failure = error.what();
        } catch (const std::exception &) {
            failure = "the mining engine failed to start";
        }
        if (!self || _stopping)
            co_return;
        if (failure) {
            co_await _tearDown();
            if (!self)
                co_return;
            _failStart(*failure);
        }
        // The callbacks hold the index and not a pointer, since push_back may move the slots to
        // new memory.
        const std::size_t slot = _workers.size();
        WorkerSlot entry;
        entry.results = worker->watchResults(
            this, [this, slot](const WorkerResult &result) { _onResult(slot, result); },
            [this](const std::string &message) { _onWorkerFailed(message); });
        entry.worker = std::move(worker);
        _workers.push_back(std::move(entry));
        // _fail has then already torn down the earlier workers, but the one just added came later,
        // so a second tear-down is needed to end it.
        if (_state == EngineState::failed) {
            // A worker that was already running failed while the next one started.
            const std::string reason = _error.value_or("the mining engine failed to start");
            co_await _tearDown();
            throw EngineStartException(reason);
        }
    }

    _listen(_client.get());
    _setState(EngineState::running);
    _statsTicker.start();
    // A job that arrived while the state was still starting was stored but not fed, because _feed
    // needs the running state. This call hands it out.
    _feedAll();
    _armDeadline();
}

QCoro::Task<void> StratumEngine::stop()
{
    QPointer<StratumEngine> self(this);
    // Set before the pauses are cancelled, so that a coroutine that resumes finds the flag and
    // leaves.
    _stopping = true;
    _reconnectPause.cancel();
    _submitPause.cancel();
    co_await _tearDown();
    if (!self)
        co_return;
    // A failed engine stays failed and keeps its error text on display; start() accepts that state
    // as well.
    if (_state != EngineState::failed) {
        _status.reset();
        _setState(EngineState::stopped);
    }
}

void StratumEngine::dispose()
{
    _disposed = true;
}

// Never returns: it records the reason, shows the failed state and throws to the caller of
// start(). It ends no workers, so whoever calls it must have torn them down before.
void StratumEngine::_failStart(const std::string &text)
{
    _error = text;
    _setState(EngineState::failed);
    throw EngineStartException(text);
}

// The counterpart of _failStart for faults that arise in callbacks, where nobody would catch an
// exception. It tears down without waiting; the retired workers are waited for by the next
// _tearDown.
void StratumEngine::_fail(const std::string &text)
{
    _error = text;
    // A failed engine does not reconnect, so it must not say that it does.
    _status.reset();
    _setState(EngineState::failed);
    _tearDownNow();
}

void StratumEngine::_setState(EngineState state)
{
    _state = state;
    _emitStats();
}

// ---- the connection ------------------------------------------------------------

StratumEngine::ClientPtr StratumEngine::_makeClient() const
{
    return ClientPtr(
        new StratumClient(_endpoint, _options.connectTimeout, _options.requestTimeout, _options.poolPassword));
}

void StratumEngine::_discardClient()
{
    if (_client)
        _client->close();
    _client.reset();
}

void StratumEngine::_listen(StratumClient *client)
{
    // A batch copies _shareTarget when it is sent, so a new difficulty affects later batches and
    // leaves those already with the workers unchanged.
    _difficultiesSubscription =
        client->watchDifficulties(this, [this](double difficulty) { _onDifficulty(difficulty); });
    _jobsSubscription = client->watchJobs(
        this, [this](const StratumJob &job) { _onJob(job); },
        [this](const std::string &failure) {
            _error = failure;
            // The end event may follow the failure and call this again; the state is paused by
            // then, so the second call does nothing.
            _beginReconnect();
        },
        [this] { _beginReconnect(); });
}

void StratumEngine::_onDifficulty(double difficulty)
{
    if (difficulty > 0)
        _shareTarget = targetToBe32(shareTarget(difficulty));
}

void StratumEngine::_onJob(const StratumJob &job)
{
    if (_stopping || _state == EngineState::failed || _state == EngineState::stopped || !_client || !_walletScript)
        return;
    const auto extranonce2 = _randomExtranonce2();
    if (!extranonce2)
        return;
    const Bytes coinbase = buildCoinbase(job, _client->extranonce1(), *extranonce2);
    // The coinbase is checked against the wallet script before any of the job is stored, so work
    // that fails the check never reaches a worker.
    const CoinbaseCheck check = checkCoinbase(coinbase, *_walletScript);
    if (check.problem) {
        _fail("refused the pool's work: " + *check.problem);
        return;
    }
    _workDeadline.stop();
    _job = job;
    _extranonce2 = *extranonce2;
    // Batches still out carry the old number, which makes _onResult ignore the nonces they find.
    ++_generation;
    _height = check.height;
    _txid = check.txid;
    _paid = check.paid;
    _networkTarget = targetToBe32(targetFromNbits(job.nbits()));
    _header = buildHeader(job, merkleRoot(coinbase, job.merkleBranch));
    _nonceCursor = 0;
    _error.reset();
    _feedAll();
    _emitStats();
}

std::optional<Bytes> StratumEngine::_randomExtranonce2()
{
    const auto wanted = _client ? _client->extranonce2Size() : 0;
    // The size comes from the pool, so it is brought within limits before it sets the length of a
    // buffer. Without a client it becomes the minimum.
    const auto size = static_cast<std::size_t>(std::clamp<std::int64_t>(
        wanted, static_cast<std::int64_t>(kMinExtranonce2Size), static_cast<std::int64_t>(kMaxExtranonce2Size)));
    Bytes bytes(size);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        _fail("the system's secure random source failed");
        return std::nullopt;
    }
    return bytes;
}

// Called when the nonces of a header are used up. A new extranonce2 changes the coinbase and with
// it the merkle root, which gives a fresh header for the same job and lets the nonces begin at 0
// again. Height, payout and network target belong to the job and stay.
void StratumEngine::_rotateExtranonce()
{
    if (!_job || !_client || !_walletScript)
        return;
    const auto extranonce2 = _randomExtranonce2();
    if (!extranonce2)
        return;
    const Bytes coinbase = buildCoinbase(*_job, _client->extranonce1(), *extranonce2);
    const CoinbaseCheck check = checkCoinbase(coinbase, *_walletScript);
    if (check.problem) {
        _fail("refused the pool's work: " + *check.problem);
        return;
    }
    _extranonce2 = *extranonce2;
    ++_generation;
    _txid = check.txid;
    _header = buildHeader(*_job, merkleRoot(coinbase, _job->merkleBranch));
    _nonceCursor = 0;
}

void StratumEngine::_armDeadline()
{
    _workDeadline.start();
}

void StratumEngine::_onDeadline()
{
    // The timer may run out after work has come, for it is started without looking at _job; only
    // an engine still without a job fails.
    if (!_stopping && _state == EngineState::running && !_job)
        _fail("the pool at " + _endpoint.label() + " sent no work to mine");
}

void StratumEngine::_beginReconnect()
{
    // Only a starting or running engine gets past this test, which keeps a second loop from
    // starting beside the first.
    if (_stopping || _state == EngineState::failed || _state == EngineState::stopped || _state == EngineState::paused)
        return;
    _status = kReconnectingText;
    _job.reset();
    _setState(EngineState::paused);
    _reconnectLoop();
}

QCoro::Task<void> StratumEngine::_reconnectLoop()
{
    QPointer<StratumEngine> self(this);
    while (!_stopping && _state == EngineState::paused) {
        co_await _reconnectPause.wait(detail::reconnectDelay(_options.reconnectDelays, _reconnectAttempts));
        if (!self)
            co_return;
        ++_reconnectAttempts;
        if (_stopping || _state != EngineState::paused)
            co_return;

        // Cancelled before the old client is closed, so that its closing is not reported back to
        // this engine.
        _jobsSubscription.cancel();
        _difficultiesSubscription.cancel();
        _discardClient();

        ClientPtr client = _makeClient();
        _connecting = client.get();
        const auto [refused, unreachable] = co_await detail::connectClient(*client, _address);
        if (!self)
            co_return;
        _connecting = nullptr;
        if (refused || unreachable)
            client->close();
        if (_stopping || _state != EngineState::paused)
            co_return;
        if (refused) {
            _fail("the pool refused this address: " + *refused);
            co_return;
        }
        if (unreachable) {
            _error = "could not reach the pool at " + _endpoint.host + ":" + std::to_string(_endpoint.port) + ": "
                     + *unreachable;
            _emitStats();
            // The raised attempt count picks the next delay, and the status keeps saying that the
            // engine reconnects.
            continue;
        }
        _client = std::move(client);
        _listen(_client.get());
        _status.reset();
        _reconnectAttempts = 0;
        _setState(EngineState::running);
        _armDeadline();
        co_return;
    }
}

// ---- hashing -------------------------------------------------------------------

void StratumEngine::_feedAll()
{
    for (std::size_t worker = 0; worker < _workers.size(); ++worker)
        _feed(worker);
}

void StratumEngine::_feed(std::size_t worker)
{
    if (_state != EngineState::running || !_job || worker >= _workers.size())
        return;
    WorkerSlot &slot = _workers[worker];
    if (slot.held >= kMaxBatchesHeld)
        return;
    if (_nonceCursor >= _options.noncesPerHeader) {
        _rotateExtranonce();
        // Rotation can fail the engine, which empties _workers and leaves slot dangling; it must
        // not be touched after that.
        if (!_job || _state != EngineState::running)
            return;
    }
    const auto from = _nonceCursor;
    // The last batch of a header may be shorter: with 1000 nonces and batches of 300, the counts
    // are 300, 300, 300 and 100, and the next call rotates.
    const auto count = std::min<std::uint64_t>(slot.batchSize, _options.noncesPerHeader - from);
    _nonceCursor += count;
    ++slot.held;
    slot.worker->send(WorkerBatch{_generation, _header, _shareTarget, static_cast<std::uint32_t>(from),
                                  static_cast<std::uint32_t>(count)});
}

void StratumEngine::_onResult(std::size_t worker, const WorkerResult &result)
{
    if (worker >= _workers.size())
        return;
    _hashrate.add(Clock::now(), result.hashes);
    // The sign of the tag tells the two kinds of batch apart: a negative tag is a probe's number,
    // the others are the generation of a hashing batch. For a probe, a returned nonce means that
    // the hash also meets the network target.
    if (result.tag < 0) {
        const std::int64_t number = -result.tag;
        const auto probe = _probes.find(number);
        if (probe != _probes.end()) {
            probe->second.isBlock = result.nonce.has_value();
            // A block share that found the submission queue full goes out anyway.
            if (*probe->second.isBlock && probe->second.unsent) {
                PendingShare share = std::move(*probe->second.unsent);
                probe->second.unsent.reset();
                probe->second.queued = _queueShare(std::move(share), true);
            }
            _settleProbe(number);
        }
    } else {
        WorkerSlot &slot = _workers[worker];
        slot.held = std::max(0, slot.held - 1);
        slot.batchSize = detail::tunedBatchSize(slot.batchSize, result.hashes, result.elapsedUs, _duty);
        // Only the current header counts, because _shareFor builds the share from the current job
        // and extranonce2, which would not match an older nonce.
        if (result.nonce && result.tag == _generation)
            _probe(worker, *result.nonce);
    }
    _feed(worker);
}

// One failed worker ends mining as a whole. During start() this sets the failed state, which the
// spawn loop notices after its next worker.
void StratumEngine::_onWorkerFailed(const std::string &message)
{
    if (_state == EngineState::stopped)
        return;
    _fail("mining stopped: " + message);
}

// Submits a share of the current header and checks it against the network target.
void StratumEngine::_probe(std::size_t worker, std::uint32_t nonce)
{
    // With too many probes open the share is still offered to the pool, under number 0 and without
    // a probe, so it is not checked for being a block.
    if (_probes.size() >= kMaxWaitingProbes) {
        if (auto share = _shareFor(nonce, 0))
            _queueShare(std::move(*share), false);
        return;
    }
    const std::int64_t number = ++_probeCounter;
    Probe probe;
    // Copied now because a new job may replace these values before the worker and the pool have
    // answered.
    probe.height = _height;
    probe.txid = _txid;
    probe.paid = _paid;
    if (auto share = _shareFor(nonce, number)) {
        // Queues a copy, so that the original is still there to keep as unsent when the queue is
        // full.
        probe.queued = _queueShare(*share, false);
        if (!probe.queued)
            probe.unsent = std::move(share);
    }
    _probes.emplace(number, std::move(probe));
    // Hashes this single nonce again, now against the network target. Probe 7 goes out with tag
    // -7, and _onResult turns it back into 7.
    _workers[worker].worker->send(WorkerBatch{-number, _header, _networkTarget, nonce, 1});
}

// Ends a probe once its outcome is known: a block the pool accepted is reported;
// a share that is no block, or a block that never reached the pool or was
// refused, is let go.
void StratumEngine::_settleProbe(std::int64_t number)
{
    const auto probe = _probes.find(number);
    // The worker's verdict and the pool's answer can come in either order, and each calls this
    // method; without the verdict nothing can be decided yet.
    if (probe == _probes.end() || !probe->second.isBlock)
        return;
    if (*probe->second.isBlock && probe->second.queued && !probe->second.accepted)
        return; // the pool has not answered yet
    // Moved out first, since erase destroys the entry that the iterator points to.
    const Probe settled = std::move(probe->second);
    _probes.erase(probe);
    if (*settled.isBlock && settled.queued && *settled.accepted)
        _reportBlock(settled);
}

void StratumEngine::_reportBlock(const Probe &probe)
{
    if (_disposed)
        return;
    const mining::FoundBlock block{probe.height, probe.txid, probe.paid, QDateTime::currentSecsSinceEpoch()};
    QPointer<StratumEngine> self(this);
    detail::postTo(this, [self, block] {
        // Tested again on delivery, as the engine may have been disposed or destroyed since the
        // call was posted.
        if (self && !self->_disposed)
            emit self->blocks(block);
    });
    _emitStats();
}

// ---- shares --------------------------------------------------------------------

std::optional<StratumEngine::PendingShare> StratumEngine::_shareFor(std::uint32_t nonce, std::int64_t probe) const
{
    if (!_client || !_job)
        return std::nullopt;
    return PendingShare{_client.get(), *_job, _extranonce2, nonce, probe};
}

// Queues a share behind the others, unless two already wait (a block share is
// queued even then). False when the share was dropped.
bool StratumEngine::_queueShare(PendingShare share, bool evenWhenFull)
{
    if (!evenWhenFull && submissionsWaiting() >= kMaxWaitingSubmissions)
        return false;
    // A share is valid only on the connection that gave its job, so one from a replaced client is
    // dropped.
    if (!share.client || share.client != _client.get())
        return false;
    _submitQueue.push_back(std::move(share));
    // One chain sends all shares in turn; a running chain picks up the new entry in its loop.
    if (!_submitChainRunning)
        _sendShares();
    return true;
}

QCoro::Task<void> StratumEngine::_sendShares()
{
    QPointer<StratumEngine> self(this);
    _submitChainRunning = true;
    while (!_submitQueue.empty()) {
        PendingShare share = std::move(_submitQueue.front());
        _submitQueue.pop_front();
        _sendingShare = true;
        co_await _sendShare(std::move(share));
        if (!self)
            co_return;
        _sendingShare = false;
    }
    _submitChainRunning = false;
}

QCoro::Task<void> StratumEngine::_sendShare(PendingShare share)
{
    QPointer<StratumEngine> self(this);
    // Tested before and after the pause, because the client can be replaced or closed during it.
    const auto isCurrent = [this, &share] { return !_stopping && share.client && share.client == _client.get(); };
    if (!isCurrent()) {
        _noteShareAnswer(share.probe, false);
        co_return;
    }
    const auto ready = _lastSubmit + _options.submitGap;
    const auto now = Clock::now();
    if (now < ready) {
        // Rounded up, so that the wait is never shorter than the gap: 249.3 ms left becomes 250
        // ms.
        co_await _submitPause.wait(std::chrono::ceil<std::chrono::milliseconds>(ready - now));
        if (!self)
            co_return;
        if (!isCurrent()) {
            _noteShareAnswer(share.probe, false);
            co_return;
        }
    }
    // Taken before the request, so the gap runs from one sending to the next, however long the
    // pool takes to answer.
    _lastSubmit = Clock::now();

    std::optional<SubmitResult> answer;
    std::optional<std::string> failure;
    try {
        answer = co_await share.client->submit(_address, share.job, share.nonce, share.extranonce2);
    } catch (const StratumWireException &error) {
        failure = error.what();
    }
    if (!self)
        co_return;
    if (answer) {
        if (answer->accepted) {
            ++_accepted;
            _error.reset();
        } else {
            ++_rejected;
            _error = "the pool rejected a share: " + answer->reason.value_or("no reason");
        }
        _emitStats();
    } else if (failure && !_stopping && _state != EngineState::failed) {
        // A failed engine keeps the reason it failed with.
        _error = detail::shortReason(*failure);
    }
    // A share without an answer is noted as not accepted, so its probe does not wait forever.
    _noteShareAnswer(share.probe, answer && answer->accepted);
}

void StratumEngine::_noteShareAnswer(std::int64_t probe, bool accepted)
{
    const auto found = _probes.find(probe);
    // Normal for a share without a probe, and for one whose probe was already settled as no block.
    if (found == _probes.end())
        return;
    found->second.accepted = accepted;
    _settleProbe(probe);
}

// ---- tear-down and statistics --------------------------------------------------

void StratumEngine::_tearDownNow()
{
    _statsTicker.stop();
    _workDeadline.stop();
    _jobsSubscription.cancel();
    _difficultiesSubscription.cancel();
    // All results are cancelled before the first kill, so that an ending worker is not taken for a
    // failed one.
    for (auto &slot : _workers)
        slot.results.cancel();
    for (auto &slot : _workers) {
        slot.worker->kill();
        // Moved and not destroyed: this can run inside a worker's own callback, and _tearDown
        // still has to wait for its end.
        _retired.push_back(std::move(slot.worker));
    }
    _workers.clear();
    _probes.clear();
    // Makes a pending connect fail, so that the coroutine waiting for it can resume and leave.
    if (_connecting)
        _connecting->close();
    _discardClient();
    _job.reset();
}

QCoro::Task<void> StratumEngine::_tearDown()
{
    _tearDownNow();
    // Taken into a local so that the list outlives the engine and is not changed by a failure
    // during the waits. It also holds workers retired by an earlier _fail.
    auto retired = std::move(_retired);
    _retired.clear();
    // Copied because the engine may be gone after the first wait. The waits run one after another,
    // each with this limit.
    const auto limit = _options.workerEndWait;
    for (auto &worker : retired)
        co_await worker->waitEnded(limit);
}

void StratumEngine::_emitStats()
{
    if (_disposed)
        return;
    // The values are captured at the time of the call, so a later change does not alter a snapshot
    // that is still to be delivered.
    const mining::MiningStats snapshot{_threads, _duty, _hashrate.rate(Clock::now()), _height, _accepted, _rejected,
                                       _error, _status, _hashrate.total()};
    QPointer<StratumEngine> self(this);
    detail::postTo(this, [self, snapshot] {
        if (self && !self->_disposed)
            emit self->stats(snapshot);
    });
}

} // namespace tamsel::stratum
