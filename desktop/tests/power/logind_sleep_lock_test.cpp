/*
 * Runs LogindSleepLock against a private D-Bus daemon on which the test itself plays the login
 * manager. The fixture starts the daemon, reads its address and opens one connection for the fake
 * service; the lock under test gets its own connection through clientBus(). Requests and answers
 * travel as real bus messages, so nothing arrives until waitUntil() runs the event loop. Whether a
 * lock is still open is read from the pipe behind it, and not only from what isHeld() claims.
 */
#include "power/logind_sleep_lock_posix.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <functional>

using namespace tamsel::power;

namespace {

// A stand-in for the login manager: every lock it hands out is the write end
// of a pipe, so the test sees the lock released when the read end reports EOF.
class FakeLoginManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // When set, Inhibit() stores its answers in pending until answerPending() sends them, which
    // lets a test release the lock while a request is still open.
    bool deferReplies = false;
    std::vector<QDBusMessage> pending;
    // One entry per request in order of arrival, never removed before the end, so readEnds[1]
    // belongs to the second request.
    std::vector<int> readEnds;
    QStringList lastArguments;

    ~FakeLoginManager() override
    {
        for (int fd : readEnds)
            ::close(fd);
    }

    void answerPending(QDBusConnection &bus)
    {
        for (auto &reply : pending)
            bus.send(reply);
        // The stored replies hold duplicates of the write ends. Without clearing them here, the
        // pipes would never report EOF, even after the client closed its copies.
        pending.clear();
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode)
    {
        lastArguments = {what, who, why, mode};
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        readEnds.push_back(fds[0]);
        // Closing the original right after this leaves the descriptor object, and the messages
        // made from it, as the only holders of the write end.
        QDBusUnixFileDescriptor lock(fds[1]); // keeps its own duplicate
        ::close(fds[1]);
        if (!deferReplies)
            return lock;
        // Tells Qt not to send the return value as the reply, so the empty descriptor returned
        // below never reaches the client.
        setDelayedReply(true);
        pending.push_back(message().createReply(QVariant::fromValue(lock)));
        return {};
    }
};

// Runs the event loop until the condition holds, or gives false after about five seconds. The fake
// service lives in this same thread, so a plain sleep would keep it from answering.
bool waitUntil(const std::function<bool()> &condition)
{
    constexpr int kLimitMs = 5000;
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > kLimitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Every copy of the write end is closed.
bool released(int readEnd)
{
    pollfd probe{readEnd, POLLIN, 0};
    // Nothing is ever written to these pipes, so an event on the read end can only mean that the
    // last writer is gone. The zero timeout makes this a check of the present moment, not a wait.
    return ::poll(&probe, 1, 0) == 1 && (probe.revents & (POLLHUP | POLLIN));
}

class LogindSleepLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // Without forking, the QProcess remains the daemon itself and TearDown() can end it. The
        // address goes to descriptor 1, standard output, where its first line is read below.
        _daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        ASSERT_TRUE(_daemon.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return _daemon.canReadLine(); }));
        _address = QString::fromUtf8(_daemon.readLine().trimmed());
        _service.emplace(QDBusConnection::connectToBus(_address, "fake-login1"));
        ASSERT_TRUE(_service->isConnected());
    }

    void TearDown() override
    {
        // Still empty when SetUp() skipped the test, since TearDown() runs in that case too.
        if (_service)
            QDBusConnection::disconnectFromBus("fake-login1");
        // Qt keeps connections by name. Left in place, "client" would give the next test a
        // connection to this test's daemon instead of its own.
        QDBusConnection::disconnectFromBus("client");
        if (_daemon.state() != QProcess::NotRunning) {
            _daemon.terminate();
            _daemon.waitForFinished();
        }
    }

    void registerLoginManager()
    {
        // The object is exported before the name is claimed, so a client that finds the service
        // also finds the object.
        ASSERT_TRUE(_service->registerObject("/org/freedesktop/login1", &_manager, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(_service->registerService("org.freedesktop.login1"));
    }

    LogindSleepLock::BusFactory clientBus()
    {
        // The address is copied into the factory, which therefore does not depend on the fixture.
        return [address = _address] { return QDBusConnection::connectToBus(address, "client"); };
    }

    QProcess _daemon;
    QString _address;
    std::optional<QDBusConnection> _service;
    FakeLoginManager _manager;
};

} // namespace

TEST_F(LogindSleepLockTest, HoldsTheLockUntilReleased)
{
    registerLoginManager();
    LogindSleepLock lock(clientBus());
    lock.hold();
    EXPECT_FALSE(lock.isHeld()); // asked, not waited for
    ASSERT_TRUE(waitUntil([&] { return lock.isHeld(); }));
    EXPECT_EQ(_manager.lastArguments, (QStringList{"sleep", "Tamsel", "Mining is running", "block"}));
    ASSERT_EQ(_manager.readEnds.size(), 1u);
    // The pipe must still be open here; otherwise the check for its release further down would
    // prove nothing.
    EXPECT_FALSE(released(_manager.readEnds[0]));

    lock.hold(); // already held: no second lock
    lock.release();
    EXPECT_FALSE(lock.isHeld());
    EXPECT_TRUE(waitUntil([&] { return released(_manager.readEnds[0]); }));
    EXPECT_EQ(_manager.readEnds.size(), 1u);
}

TEST_F(LogindSleepLockTest, AnAnswerAfterReleaseIsDroppedAndOnlyTheLatestRequestCounts)
{
    registerLoginManager();
    _manager.deferReplies = true;
    LogindSleepLock lock(clientBus());

    lock.hold();
    ASSERT_TRUE(waitUntil([&] { return _manager.pending.size() == 1; }));
    lock.release();
    lock.hold();
    ASSERT_TRUE(waitUntil([&] { return _manager.pending.size() == 2; }));
    // Both answers go out in order. The first belongs to the request given up by release(), so its
    // descriptor must be closed; the second belongs to the current request and becomes the lock.
    _manager.answerPending(*_service);

    ASSERT_TRUE(waitUntil([&] { return lock.isHeld(); }));
    EXPECT_TRUE(waitUntil([&] { return released(_manager.readEnds[0]); }));
    EXPECT_FALSE(released(_manager.readEnds[1]));

    lock.release();
    _manager.deferReplies = true;
    lock.hold();
    // The list was emptied by the earlier answerPending(), so the third request is its only entry
    // again, while its pipe is readEnds[2].
    ASSERT_TRUE(waitUntil([&] { return _manager.pending.size() == 1; }));
    lock.release();
    _manager.answerPending(*_service);
    EXPECT_TRUE(waitUntil([&] { return released(_manager.readEnds[2]); }));
    EXPECT_FALSE(lock.isHeld());
}

TEST_F(LogindSleepLockTest, NoLoginManagerOrNoBusChangesNothing)
{
    // A bus without a login manager: the call fails quietly.
    LogindSleepLock withoutManager(clientBus());
    withoutManager.hold();
    QElapsedTimer timer;
    timer.start();
    // A quiet failure leaves nothing to wait for, so the loop runs for a fixed 200 ms to give an
    // error reply time to arrive.
    while (timer.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(withoutManager.isHeld());
    withoutManager.release();

    // No bus at all.
    LogindSleepLock withoutBus([] { return QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "nobus"); });
    withoutBus.hold();
    EXPECT_FALSE(withoutBus.isHeld());
    withoutBus.release();
    QDBusConnection::disconnectFromBus("nobus");
}

#include "logind_sleep_lock_test.moc"
