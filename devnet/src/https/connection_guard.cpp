/*
 * Hooks into the server's signal for a starting handshake and gives each socket its own limits. A
 * connection thus counts from before its handshake is complete until its socket object is
 * destroyed. The idle timer starts at once and restarts on traffic in either direction.
 */
#include "https/connection_guard.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace tamsel::devnet {

ConnectionGuard::ConnectionGuard(QSslServer &server, QObject *parent) : QObject(parent)
{
    server.setHandshakeTimeout(static_cast<int>(std::chrono::milliseconds(kHandshakeTimeout).count()));
    connect(&server, &QSslServer::startedEncryptionHandshake, this, &ConnectionGuard::watch);
}

void ConnectionGuard::watch(QSslSocket *socket)
{
    ++_open;
    connect(socket, &QObject::destroyed, this, [this] { --_open; });
    // The new socket is already counted, so 64 connections stay and the 65th is dropped, once
    // control is back in the event loop.
    if (_open > kMaxConnections) {
        QMetaObject::invokeMethod(socket, [socket] { socket->abort(); socket->deleteLater(); }, Qt::QueuedConnection);
        return;
    }

    // Bytes received since the last answer went out: one request at a time.
    auto pending = std::make_shared<qint64>(0);
    // The timer is a child of the socket and is deleted with it.
    auto *idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(kIdleTimeout);
    connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
    idle->start();
    connect(socket, &QSslSocket::readyRead, socket, [socket, pending, idle] {
        idle->start();
        *pending += socket->bytesAvailable();
        // Not at once: the HTTP server's own handler of this signal still runs.
        if (*pending > kMaxRequestBytes)
            QMetaObject::invokeMethod(socket, &QAbstractSocket::abort, Qt::QueuedConnection);
    });
    connect(socket, &QSslSocket::bytesWritten, socket, [pending, idle](qint64) {
        idle->start();
        *pending = 0;
    });
}

} // namespace tamsel::devnet
