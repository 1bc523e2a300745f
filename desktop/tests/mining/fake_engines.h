// Engines for controller tests: each build is recorded, and each handle
// starts, fails, holds its start or reports a block while stopping as the
// test scripted it.
#pragma once

#include "api/errors.h"
#include "mining/controller.h"
#include "mining/stratum/worker.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::mining::testing {

enum class EngineKind { pool, solo };

// What the next handle of a kind does.
struct EngineScript {
    std::optional<std::string> startError;      // EngineStartException with this text
    std::optional<std::string> apiError;        // ApiException with this text instead
    // Can be combined with either error: the start then fails only once it has been released.
    bool holdStart = false;                     // start waits until the test releases it
    std::optional<FoundBlock> blockWhileStopping;
};

inline EngineScript failsToStart(std::string text)
{
    EngineScript script;
    script.startError = std::move(text);
    return script;
}

inline EngineScript serverRefuses(std::string text)
{
    EngineScript script;
    script.apiError = std::move(text);
    return script;
}

inline EngineScript holdsItsStart()
{
    EngineScript script;
    script.holdStart = true;
    return script;
}

inline EngineScript findsABlockWhileStopping(FoundBlock block)
{
    EngineScript script;
    script.blockWhileStopping = std::move(block);
    return script;
}

// The arguments of one builder call, kept so that a test can check what the controller asked for.
struct EngineBuild {
    EngineKind kind = EngineKind::solo;
    std::string address;
    std::string where; // the base address or the pool label
    int threads = 0;
    double duty = 0;
};

class FakeHandle;

// Supplies the two builders a controller needs and keeps the evidence of their use. A test queues
// scripts first; each build then takes the oldest script of its kind, is recorded, and yields a
// FakeHandle that counts its starts and stops back here. The builders and the handles refer to
// this object, so it must outlive them.
class FakeEngines {
public:
    void script(EngineKind kind, EngineScript script) { _scripts[index(kind)].push_back(std::move(script)); }

    const std::vector<EngineBuild> &builds() const { return _builds; }
    std::vector<EngineKind> kinds() const;
    // Null before the first build, and also once the newest handle has been destroyed, because the
    // stored QPointer clears itself.
    FakeHandle *last() const { return _handles.empty() ? nullptr : _handles.back().data(); }
    int starts() const { return _starts; }
    int stops() const { return _stops; }

    SoloEngineBuilder soloBuilder();
    PoolEngineBuilder poolBuilder();
    std::string lastPoolPassword; // what the controller handed the last pool engine

private:
    friend class FakeHandle;
    // Maps a kind to its script queue: pool uses _scripts[0] and solo uses _scripts[1].
    static std::size_t index(EngineKind kind) { return kind == EngineKind::pool ? 0 : 1; }
    EngineHandlePtr build(EngineBuild build);

    std::deque<EngineScript> _scripts[2];
    std::vector<EngineBuild> _builds;
    // Watches the handles without owning them; ownership goes to the caller of the builder.
    std::vector<QPointer<FakeHandle>> _handles;
    int _starts = 0;
    int _stops = 0;
};

class FakeHandle : public EngineHandle {
public:
    FakeHandle(FakeEngines &engines, EngineScript script);

    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    EngineState state() const override { return _state; }

    void releaseStart() { _startGate.finish(); }
    void report(const MiningStats &snapshot) { emit stats(snapshot); }
    void report(const FoundBlock &block) { emit blocks(block); }

private:
    // The counters live in the shared FakeEngines, so they add up over all the handles it built.
    FakeEngines &_engines;
    EngineScript _script;
    EngineState _state = EngineState::stopped;
    detail::Completion _startGate;
};

inline std::vector<EngineKind> FakeEngines::kinds() const
{
    std::vector<EngineKind> kinds;
    for (const auto &build : _builds)
        kinds.push_back(build.kind);
    return kinds;
}

inline SoloEngineBuilder FakeEngines::soloBuilder()
{
    return [this](const std::string &address, const std::string &baseUrl, int threads, double duty) {
        return build({EngineKind::solo, address, baseUrl, threads, duty});
    };
}

inline PoolEngineBuilder FakeEngines::poolBuilder()
{
    return [this](const std::string &address, const stratum::PoolEndpoint &endpoint, int threads, double duty,
                  const std::string &poolPassword) {
        // Kept apart because EngineBuild has no field for the password; each pool build overwrites
        // it.
        lastPoolPassword = poolPassword;
        return build({EngineKind::pool, address, endpoint.label(), threads, duty});
    };
}

inline EngineHandlePtr FakeEngines::build(EngineBuild build)
{
    // Scripts are used first in, first out within a kind. With one failing pool script queued, the
    // first pool build fails its start, the second starts normally, and solo builds are
    // unaffected.
    auto &queue = _scripts[index(build.kind)];
    // With an empty queue the default script stays in place: no error, no hold and no block.
    EngineScript script;
    if (!queue.empty()) {
        script = std::move(queue.front());
        queue.pop_front();
    }
    _builds.push_back(std::move(build));
    auto *handle = new FakeHandle(*this, std::move(script));
    _handles.emplace_back(handle);
    return EngineHandlePtr(handle);
}

inline FakeHandle::FakeHandle(FakeEngines &engines, EngineScript script)
    : _engines(engines)
    , _script(std::move(script))
{
    // The gate is closed here rather than in start(), so the hold is already in place when the
    // controller first awaits the start.
    if (_script.holdStart)
        _startGate.begin();
}

inline QCoro::Task<> FakeHandle::start()
{
    ++_engines._starts;
    // The count and the starting state are set before the wait, so a test can see a held start in
    // progress before it calls releaseStart().
    _state = EngineState::starting;
    co_await _startGate.wait();
    // Checked before apiError, so this text wins if a script sets both.
    if (_script.startError) {
        _state = EngineState::failed;
        throw stratum::EngineStartException(*_script.startError);
    }
    if (_script.apiError) {
        _state = EngineState::failed;
        throw api::ApiException(*_script.apiError, 503);
    }
    _state = EngineState::running;
}

inline QCoro::Task<> FakeHandle::stop()
{
    // Counted before the first suspension, so the call shows in stops() even while the stop is
    // still under way.
    ++_engines._stops;
    // Like a real engine, stopping takes a turn of the event loop; a
    // submission answered meanwhile reports its block as the stop ends.
    co_await detail::NextEventLoopTurn{};
    if (_script.blockWhileStopping)
        emit blocks(*_script.blockWhileStopping);
    // A failed start stays visible as failed after the stop; other states become stopped.
    if (_state != EngineState::failed)
        _state = EngineState::stopped;
}

} // namespace tamsel::mining::testing
