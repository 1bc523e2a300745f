// The preference file, as the shell and its pages use it.
#pragma once

#include "app/settings_store.h"
#include "store/prefs.h"

namespace tamsel::app {

// Adapts the typed preferences to the SettingsStore interface: every override hands back the task
// _prefs returns, adding no caching or error handling. Changes made through prefs() and through
// the interface act on the same object.
class PrefsSettings : public SettingsStore {
public:
    explicit PrefsSettings(QString filePath);

    // The typed preferences themselves, for the miner controller.
    store::Prefs &prefs() { return _prefs; }

    QCoro::Task<MiningTarget> minerTarget() override { return _prefs.minerTarget(); }
    QCoro::Task<> setMinerTarget(MiningTarget target) override { return _prefs.setMinerTarget(target); }
    QCoro::Task<std::string> poolUrl() override { return _prefs.poolUrl(); }
    // Taken by value so that the string can be moved on.
    QCoro::Task<> setPoolUrl(std::string value) override { return _prefs.setPoolUrl(std::move(value)); }
    QCoro::Task<std::string> apiBase() override { return _prefs.apiBase(); }
    QCoro::Task<> setApiBase(std::string value) override { return _prefs.setApiBase(std::move(value)); }
    QCoro::Task<void> reload() override { return _prefs.reload(); }
    QCoro::Task<std::optional<std::string>> getText(std::string key) override { return _prefs.getText(std::move(key)); }
    QCoro::Task<void> setText(std::string key, std::string value) override
    {
        return _prefs.setText(std::move(key), std::move(value));
    }

private:
    // Held by value, so a reference from prefs() ends with this object; a MinerController built on
    // it must go first.
    store::Prefs _prefs;
};

} // namespace tamsel::app
