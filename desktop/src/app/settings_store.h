// The preferences as the shell and its pages use them: the mining settings
// the Settings page reads and writes, and the key-value store the mined-block
// history keeps its list in. The preference file implements it.
#pragma once

#include "mining/preference_store.h"
#include "store/mining_target.h"

#include <QCoroTask>

#include <string>

namespace tamsel::app {

using mining::MiningTarget;

class SettingsStore : public mining::PreferenceStore {
public:
    virtual QCoro::Task<MiningTarget> minerTarget() = 0;
    virtual QCoro::Task<> setMinerTarget(MiningTarget target) = 0;
    virtual QCoro::Task<std::string> poolUrl() = 0;
    virtual QCoro::Task<> setPoolUrl(std::string value) = 0;
    virtual QCoro::Task<std::string> apiBase() = 0;
    virtual QCoro::Task<> setApiBase(std::string value) = 0;
};

} // namespace tamsel::app
