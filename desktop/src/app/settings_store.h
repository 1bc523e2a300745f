// The mining settings the Settings page reads and writes; the preference
// store implements it.
#pragma once

#include <QCoroTask>

#include <string>

namespace tamsel::app {

// Where the miner mines.
enum class MiningTarget { Automatic, Pool, Direct };

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual QCoro::Task<MiningTarget> minerTarget() = 0;
    virtual QCoro::Task<> setMinerTarget(MiningTarget target) = 0;
    virtual QCoro::Task<std::string> poolUrl() = 0;
    virtual QCoro::Task<> setPoolUrl(std::string value) = 0;
    virtual QCoro::Task<std::string> apiBase() = 0;
    virtual QCoro::Task<> setApiBase(std::string value) = 0;
};

} // namespace tamsel::app
