#include "power/logind_sleep_lock_posix.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <memory>

namespace tamsel::power {

namespace {
constexpr const char *kService = "org.freedesktop.login1";
constexpr const char *kPath = "/org/freedesktop/login1";
constexpr const char *kInterface = "org.freedesktop.login1.Manager";
constexpr const char *kWho = "Tamsel";
constexpr const char *kWhy = "Mining is running";
} // namespace

LogindSleepLock::LogindSleepLock(BusFactory bus, QObject *parent) : QObject(parent), _busFactory(std::move(bus)) {}

void LogindSleepLock::hold()
{
    if (_wanted)
        return;
    _wanted = true;
    const std::uint64_t request = ++_request;

    if (!_bus)
        _bus = _busFactory();
    // Without a bus, or one that cannot pass descriptors, there is no lock to take.
    if (!_bus->isConnected() || !(_bus->connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return;

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QString::fromLatin1(kWho) << QString::fromLatin1(kWhy)
         << QStringLiteral("block");
    auto *watcher = new QDBusPendingCallWatcher(
        _bus->asyncCall(call, static_cast<int>(kInhibitCallTimeout.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
        // An error (no login manager, refused) leaves the system as it was.
        if (reply.isError())
            return;
        _answered(request, reply.value());
    });
}

void LogindSleepLock::release()
{
    _wanted = false;
    ++_request; // an answer still on its way is dropped, closing its descriptor
    if (!_lock.isValid())
        return;
    _lock = QDBusUnixFileDescriptor();
    emit heldChanged();
}

void LogindSleepLock::_answered(std::uint64_t request, const QDBusUnixFileDescriptor &lock)
{
    if (!_wanted || request != _request || !lock.isValid())
        return;
    _lock = lock;
    emit heldChanged();
}

} // namespace tamsel::power
