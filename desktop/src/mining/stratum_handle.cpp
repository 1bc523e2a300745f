/*
 * Puts a pool engine behind the common engine interface: the handle owns one engine and passes
 * start, stop and state straight through to it. The engine's stats and blocks are forwarded to the
 * handle's own, so listeners need to know only the handle. Stopping has a fixed order: stop the
 * engine, give the event loop a turn, then dispose of it.
 */
#include "mining/stratum_handle.h"

#include "native/yespower.h"

namespace tamsel::mining {

StratumEngineHandle::StratumEngineHandle(std::string address, stratum::PoolEndpoint endpoint, int threads,
                                         double duty, std::optional<std::string> hostLibrary,
                                         stratum::StratumEngineOptions options, QObject *parent)
    : EngineHandle(parent)
    , _engine(std::make_unique<stratum::StratumEngine>(std::move(address), std::move(endpoint),
                                                       hostLibrary ? std::move(*hostLibrary)
                                                                   : native::resolveHostLibrary(),
                                                       threads, duty, std::move(options)))
{
    connect(_engine.get(), &stratum::StratumEngine::stats, this, &EngineHandle::stats);
    connect(_engine.get(), &stratum::StratumEngine::blocks, this, &EngineHandle::blocks);
}

StratumEngineHandle::~StratumEngineHandle() = default;

QCoro::Task<> StratumEngineHandle::start()
{
    co_await _engine->start();
}

QCoro::Task<> StratumEngineHandle::stop()
{
    if (_stopped)
        co_return;
    // Set before the first suspension, so a second stop() made while the engine is still stopping
    // returns at once and cannot stop or dispose of it twice. That second caller does not wait for
    // the engine to end.
    _stopped = true;
    co_await _engine->stop();
    // Let a block the engine published while stopping reach its listeners
    // before its streams close.
    co_await detail::NextEventLoopTurn{};
    _engine->dispose();
}

EngineState StratumEngineHandle::state() const
{
    return _engine->state();
}

EngineHandlePtr _realPoolBuilder(const std::string &address, const stratum::PoolEndpoint &endpoint, int threads,
                                 double duty, const std::string &poolPassword)
{
    stratum::StratumEngineOptions options;
    options.poolPassword = poolPassword;
    return EngineHandlePtr(new StratumEngineHandle(address, endpoint, threads, duty, std::nullopt, std::move(options)));
}

} // namespace tamsel::mining
