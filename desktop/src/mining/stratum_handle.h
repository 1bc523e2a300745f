// The pool engine behind the common engine face.
#pragma once

#include "mining/engine_handle.h"
#include "mining/stratum/endpoint.h"
#include "mining/stratum/engine.h"

#include <memory>
#include <optional>
#include <string>

namespace tamsel::mining {

// Makes the handle for mining on a Stratum pool.
using PoolEngineBuilder = std::function<EngineHandlePtr(const std::string &address,
                                                        const stratum::PoolEndpoint &endpoint, int threads,
                                                        double duty, const std::string &poolPassword)>;

class StratumEngineHandle : public EngineHandle {
    Q_OBJECT
public:
    // The hashing library is looked for where the running program keeps it,
    // unless `hostLibrary` names another file.
    StratumEngineHandle(std::string address, stratum::PoolEndpoint endpoint, int threads, double duty,
                        std::optional<std::string> hostLibrary = std::nullopt,
                        stratum::StratumEngineOptions options = {}, QObject *parent = nullptr);
    ~StratumEngineHandle() override;

    // The engine's own start; it checks the library file itself and throws
    // EngineStartException with its reason.
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    EngineState state() const override;

private:
    std::unique_ptr<stratum::StratumEngine> _engine;
    bool _stopped = false;
};

// The product's pool builder.
EngineHandlePtr _realPoolBuilder(const std::string &address, const stratum::PoolEndpoint &endpoint, int threads,
                                 double duty, const std::string &poolPassword);

} // namespace tamsel::mining
