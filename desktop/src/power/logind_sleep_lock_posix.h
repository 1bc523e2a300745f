// A sleep lock of the login manager (systemd-logind or elogind): while the
// descriptor it hands out is open, the system does not suspend. Asked for
// over the system D-Bus without waiting; without a bus or a login manager
// nothing happens.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace tamsel::power {

// How long the login manager may take to answer before the request is dropped.
inline constexpr std::chrono::milliseconds kInhibitCallTimeout{5000};

class LogindSleepLock : public QObject {
    Q_OBJECT
public:
    // The bus is connected on the first hold(); by default the system bus.
    using BusFactory = std::function<QDBusConnection()>;
    explicit LogindSleepLock(BusFactory bus = &QDBusConnection::systemBus, QObject *parent = nullptr);

    // Asks for the lock; returns at once. The lock is held once the answer arrives.
    void hold();

    // Gives the lock back, or drops an answer that is still on its way.
    void release();

    // Whether a lock descriptor is held right now.
    bool isHeld() const { return _lock.isValid(); }

signals:
    void heldChanged();

private:
    void _answered(std::uint64_t request, const QDBusUnixFileDescriptor &lock);

    BusFactory _busFactory;
    std::optional<QDBusConnection> _bus;
    bool _wanted = false;
    std::uint64_t _request = 0;
    QDBusUnixFileDescriptor _lock;
};

} // namespace tamsel::power
