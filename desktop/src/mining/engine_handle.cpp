/*
 * Puts the solo engine behind the common handle interface and ties its lifetime to the event loop.
 * The constructor fixes the library path and relays the engine's signals, start() checks that path
 * before running the engine, and stop() halts the engine, yields one event-loop turn and disposes
 * of it. Handles made by _realBuilder() are freed by the deleter through deleteLater().
 */
#include "mining/engine_handle.h"

#include "mining/stratum/worker.h"
#include "native/host_library.h"
#include "native/yespower.h"

#include <QFileInfo>
#include <QString>

namespace tamsel::mining {

std::string missingLibraryMessage()
{
#ifdef _WIN32
    constexpr const char *kProgramFile = "tamsel-pc.exe";
#else
    constexpr const char *kProgramFile = "tamsel-pc";
#endif
    return native::hostLibraryName() + " is missing next to " + kProgramFile +
           ". Restore the full unzipped folder and start again.";
}

void EngineHandleDeleter::operator()(EngineHandle *handle) const
{
    if (handle)
        handle->deleteLater();
}

// _hostLibrary is declared before _engine, so it is already filled when the engine's constructor
// receives it; the member order matters.
RealEngineHandle::RealEngineHandle(std::string address, std::string baseUrl, int threads, double duty,
                                   std::optional<std::string> hostLibrary, EngineTiming timing, QObject *parent)
    : EngineHandle(parent)
    , _hostLibrary(hostLibrary ? std::move(*hostLibrary) : native::resolveHostLibrary())
    , _engine(std::make_unique<MiningEngine>(std::move(address), std::move(baseUrl), _hostLibrary, threads, duty,
                                             timing))
{
    connect(_engine.get(), &MiningEngine::stats, this, &EngineHandle::stats);
    connect(_engine.get(), &MiningEngine::blocks, this, &EngineHandle::blocks);
}

RealEngineHandle::~RealEngineHandle() = default;

QCoro::Task<> RealEngineHandle::start()
{
    if (!QFileInfo::exists(QString::fromStdString(_hostLibrary)))
        throw stratum::EngineStartException(missingLibraryMessage());
    co_await _engine->start();
    // The engine's start can finish normally and still leave it failed, so the state is turned
    // into an exception here.
    if (_engine->state() == EngineState::failed)
        throw stratum::EngineStartException(kSoloStartFailed);
}

QCoro::Task<> RealEngineHandle::stop()
{
    if (_stopped)
        co_return;
    // Set before the first wait, so a second call returns at once, without waiting for the first
    // to finish.
    _stopped = true;
    co_await _engine->stop();
    // Let a block the engine published while stopping reach its listeners
    // before its streams close.
    co_await detail::NextEventLoopTurn{};
    _engine->dispose();
}

EngineState RealEngineHandle::state() const
{
    return _engine->state();
}

EngineHandlePtr _realBuilder(const std::string &address, const std::string &baseUrl, int threads, double duty)
{
    return EngineHandlePtr(new RealEngineHandle(address, baseUrl, threads, duty));
}

} // namespace tamsel::mining
