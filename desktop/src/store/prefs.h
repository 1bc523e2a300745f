// The application's typed preferences: server and pool addresses, where to
// mine, the CPU share and the count of found blocks. Values are returned as
// stored (or their default when unset); each consumer bounds what it reads.
// Also the key-value store that the mined-block history keeps its list in.
#pragma once

#include "mining/preference_store.h"
#include "store/mining_target.h"
#include "store/preference_file.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace tamsel::store {

inline constexpr const char *kApiBaseKey = "miner.apiBase";
inline constexpr const char *kPoolUrlKey = "miner.poolUrl";
inline constexpr const char *kMinerTargetKey = "miner.target";
inline constexpr const char *kCpuPercentKey = "miner.cpuPercent";
inline constexpr const char *kBlocksFoundTotalKey = "miner.blocksFoundTotal";
inline constexpr const char *kPoolPasswordKey = "miner.poolPassword";

// What mining.authorize sends as the password unless the user stores another:
// pools that use no passwords expect this placeholder.
inline constexpr const char *kDefaultPoolPassword = "x";

inline constexpr std::int64_t kDefaultCpuPercent = 50;

// Every operation is asynchronous and is called on the event thread. Failures
// of the file (and a key holding the other type) arrive as PreferenceError.
class Prefs : public mining::PreferenceStore {
public:
    // The file is read on first use; a headless miner or a throw-away profile
    // passes its own path.
    explicit Prefs(QString filePath = defaultFilePath());

    // "preferences.json" in the "TamselPC" folder of the user's settings folder.
    static QString defaultFilePath();

    const QString &filePath() const { return _file.path(); }

    QCoro::Task<std::string> apiBase();                // "" when unset
    QCoro::Task<void> setApiBase(std::string value);
    QCoro::Task<std::string> poolUrl();                // "" when unset
    QCoro::Task<void> setPoolUrl(std::string value);
    QCoro::Task<std::string> poolPassword();           // "x" when unset
    QCoro::Task<void> setPoolPassword(std::string value);
    QCoro::Task<mining::MiningTarget> minerTarget();   // automatic unless exactly "pool" or "direct"
    QCoro::Task<void> setMinerTarget(mining::MiningTarget target);
    QCoro::Task<std::int64_t> cpuPercent();            // 50 when unset
    QCoro::Task<void> setCpuPercent(std::int64_t value);
    // Adds one to "miner.blocksFoundTotal"; calls must not overlap.
    QCoro::Task<void> addBlockFound();

    // PreferenceStore
    QCoro::Task<void> reload() override;
    QCoro::Task<std::optional<std::string>> getText(std::string key) override;
    QCoro::Task<void> setText(std::string key, std::string value) override;

private:
    PreferenceFile _file;
};

} // namespace tamsel::store
