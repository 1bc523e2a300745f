// The common face of the two mining engines, so the controller never depends
// on which one runs, and the handle over the solo engine.
#pragma once

#include "mining/engine.h"
#include "mining/engine_types.h"

#include <QCoreApplication>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tamsel::mining {

// One engine, built for one start. Events arrive on `stats` and `blocks`; the
// controller connects to them itself, queued.
class EngineHandle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Completes once the engine mines; throws when it cannot start.
    virtual QCoro::Task<> start() = 0;
    // Stops the engine and closes its streams; nothing is sent afterwards.
    virtual QCoro::Task<> stop() = 0;
    // The engine's own state, for status lines.
    virtual EngineState state() const = 0;

signals:
    void stats(const tamsel::mining::MiningStats &snapshot);
    void blocks(const tamsel::mining::FoundBlock &block);
};

namespace detail {

// Resumes the awaiting coroutine from the event loop, after every event that
// was posted before it (queued signal deliveries among them).
struct NextEventLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

} // namespace detail

// Deletes a handle once control has returned to the event loop: a handle is
// often let go from inside a step that one of its own signals started.
struct EngineHandleDeleter {
    void operator()(EngineHandle *handle) const;
};
using EngineHandlePtr = std::unique_ptr<EngineHandle, EngineHandleDeleter>;

// Makes the handle for mining through the API server.
using SoloEngineBuilder =
    std::function<EngineHandlePtr(const std::string &address, const std::string &baseUrl, int threads, double duty)>;

// The sentence shown when the hashing library is not where the program expects it;
// it names this platform's files.
std::string missingLibraryMessage();

inline constexpr const char *kSoloStartFailed = "the mining engine failed to start";

// The solo engine behind the common face.
class RealEngineHandle : public EngineHandle {
    Q_OBJECT
public:
    // The hashing library is looked for where the running program keeps it,
    // unless `hostLibrary` names another file.
    RealEngineHandle(std::string address, std::string baseUrl, int threads, double duty,
                     std::optional<std::string> hostLibrary = std::nullopt, EngineTiming timing = {},
                     QObject *parent = nullptr);
    ~RealEngineHandle() override;

    // Throws EngineStartException when the library file is missing or the
    // engine ends its start failed.
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    EngineState state() const override;

private:
    std::string _hostLibrary;
    std::unique_ptr<MiningEngine> _engine;
    bool _stopped = false;
};

// The product's solo builder.
EngineHandlePtr _realBuilder(const std::string &address, const std::string &baseUrl, int threads, double duty);

} // namespace tamsel::mining
