// Linux: a lock file in the user's runtime folder marks the first copy, and a
// local socket beside it, reachable only by the same user, carries the
// request to show its window.
#include "single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

namespace tamsel::runner {

namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr int kReplyTimeoutMs = 2000;
constexpr int kPeerTimeoutMs = 2000;
constexpr qint64 kMaxRequestBytes = 64;
constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaiseReply[] = "ok\n";

QString runtimeDir()
{
    // Qt makes sure this folder exists and is private to the user (0700).
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

} // namespace

struct SingleInstance::Platform {
    std::unique_ptr<QLockFile> lock;
    std::unique_ptr<QLocalServer> server;
};

SingleInstance::SingleInstance(QString key, QObject *parent)
    : QObject(parent), _key(std::move(key)), _platform(std::make_unique<Platform>())
{
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Outcome SingleInstance::claim()
{
    const QString base = runtimeDir() + QLatin1Char('/') + _key;
    const QString socketPath = base + QStringLiteral(".socket");
    _platform->lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    // Only a lock whose process is gone is stale, however old it is.
    _platform->lock->setStaleLockTime(0);
    if (!_platform->lock->tryLock(0)) {
        if (_platform->lock->error() != QLockFile::LockFailedError)
            return Outcome::Unguarded;
        // Another copy runs. Ask it for its window; when it cannot be reached
        // (its window does not exist yet) there is nothing to bring forward.
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(kConnectTimeoutMs)) {
            socket.write(kRaiseRequest);
            socket.waitForBytesWritten(kReplyTimeoutMs);
            socket.waitForReadyRead(kReplyTimeoutMs);
        }
        return Outcome::HandedOver;
    }

    _platform->server = std::make_unique<QLocalServer>();
    _platform->server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath); // left by a copy that crashed; we hold the lock
    if (!_platform->server->listen(socketPath))
        return Outcome::First; // still the only copy; later copies just end

    connect(_platform->server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = _platform->server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QTimer::singleShot(kPeerTimeoutMs, peer, [peer] { peer->abort(); });
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine()) {
                    if (peer->bytesAvailable() > kMaxRequestBytes)
                        peer->abort();
                    return;
                }
                const QByteArray line = peer->readLine(kMaxRequestBytes);
                if (line == kRaiseRequest) {
                    if (_window)
                        emit activationRequested();
                    peer->write(kRaiseReply);
                }
                peer->disconnectFromServer();
            });
        }
    });
    return Outcome::First;
}

void SingleInstance::setWindow(QWidget *window)
{
    _window = window;
}

} // namespace tamsel::runner
