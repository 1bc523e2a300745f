// Bounds what the HTTPS clients can make the devnet hold: the number of open
// connections, the bytes of a request not yet answered, and idle connections.
#pragma once

#include <QObject>

#include <chrono>
#include <cstddef>

class QSslServer;
class QSslSocket;

namespace tamsel::devnet {

class ConnectionGuard : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxConnections = 64;
    // A request's headers and body together; a broadcast needs about 200 KiB.
    static constexpr qint64 kMaxRequestBytes = 512 * 1024;
    // Longer than the longest injected delay, so a slow answer still arrives.
    static constexpr std::chrono::seconds kIdleTimeout{300};
    static constexpr std::chrono::seconds kHandshakeTimeout{10};

    // Watches every connection the server accepts; call before the HTTP server binds to it.
    explicit ConnectionGuard(QSslServer &server, QObject *parent = nullptr);

    int openConnections() const { return _open; }

private:
    void watch(QSslSocket *socket);

    int _open = 0;
};

} // namespace tamsel::devnet
