/*
 * Gives each preference a typed, asynchronous getter and setter over one shared PreferenceFile.
 * Getters fill in a default when the key is unset, without storing it; setters rewrite the file
 * before they finish. None of these coroutines awaits anything, so each body runs without yielding
 * and its file work blocks the calling thread.
 */
#include "store/prefs.h"

#include <QDir>
#include <QStandardPaths>

#include <limits>

namespace tamsel::store {

namespace {
constexpr const char *kAppFolder = "TamselPC";
constexpr const char *kFileName = "preferences.json";
} // namespace

Prefs::Prefs(QString filePath) : _file(std::move(filePath)) {}

QString Prefs::defaultFilePath()
{
    // The generic location does not include an application name, so the folder is added here.
    const QString settings = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(settings).filePath(QString::fromLatin1(kAppFolder) + QLatin1Char('/')
                                   + QString::fromLatin1(kFileName));
}

QCoro::Task<std::string> Prefs::apiBase()
{
    co_return _file.text(kApiBaseKey).value_or(std::string());
}

QCoro::Task<void> Prefs::setApiBase(std::string value)
{
    _file.setText(kApiBaseKey, value);
    co_return;
}

QCoro::Task<std::string> Prefs::poolUrl()
{
    co_return _file.text(kPoolUrlKey).value_or(std::string());
}

QCoro::Task<void> Prefs::setPoolUrl(std::string value)
{
    _file.setText(kPoolUrlKey, value);
    co_return;
}

QCoro::Task<std::string> Prefs::poolPassword()
{
    co_return _file.text(kPoolPasswordKey).value_or(std::string(kDefaultPoolPassword));
}

QCoro::Task<void> Prefs::setPoolPassword(std::string value)
{
    _file.setText(kPoolPasswordKey, value);
    co_return;
}

QCoro::Task<mining::MiningTarget> Prefs::minerTarget()
{
    const auto stored = _file.text(kMinerTargetKey);
    co_return stored ? mining::miningTargetFromName(*stored) : mining::MiningTarget::automatic;
}

QCoro::Task<void> Prefs::setMinerTarget(mining::MiningTarget target)
{
    // Stored by the name that miningTargetFromName maps back, so each of the three targets
    // survives a round trip.
    _file.setText(kMinerTargetKey, std::string(mining::miningTargetName(target)));
    co_return;
}

QCoro::Task<std::int64_t> Prefs::cpuPercent()
{
    co_return _file.integer(kCpuPercentKey).value_or(kDefaultCpuPercent);
}

QCoro::Task<void> Prefs::setCpuPercent(std::int64_t value)
{
    _file.setInteger(kCpuPercentKey, value);
    co_return;
}

QCoro::Task<void> Prefs::addBlockFound()
{
    // An unset total counts as 0, so the first block stores 1. Reading and writing are separate
    // steps on the same file object.
    const std::int64_t total = _file.integer(kBlocksFoundTotalKey).value_or(0);
    // The count only grows; at the top of the range it stays there.
    if (total < std::numeric_limits<std::int64_t>::max())
        _file.setInteger(kBlocksFoundTotalKey, total + 1);
    co_return;
}

QCoro::Task<void> Prefs::reload()
{
    _file.reload();
    co_return;
}

QCoro::Task<std::optional<std::string>> Prefs::getText(std::string key)
{
    // Unset stays distinct from an empty text here, unlike in the typed text getters.
    co_return _file.text(key);
}

QCoro::Task<void> Prefs::setText(std::string key, std::string value)
{
    // Keys share one namespace with the typed preferences, so writing "miner.poolUrl" here changes
    // what poolUrl returns.
    _file.setText(key, value);
    co_return;
}

} // namespace tamsel::store
