/*
 * Accepts miners on the loopback address and gives each a PoolSession. Sessions are child objects
 * of the server, which is how broadcastJob finds them when the node reports a new tip or a changed
 * mempool.
 */
#include "pool/pool_server.h"

#include "pool/share_target.h"

#include <stdexcept>

namespace tamsel::devnet {

PoolServer::PoolServer(Node &node, FaultBoard &faults, Bytes sinkScript, double difficulty, QObject *parent)
    : QObject(parent), _context{node, faults, std::move(sinkScript)}
{
    // Without a configured difficulty, one is derived from the network target. The share target is
    // computed from the result, so it has to follow.
    _context.difficulty = difficulty > 0 ? difficulty : difficultyForShares(node.chain().target(), kSharesPerBlock);
    _context.shareTarget = shareTargetForDifficulty(_context.difficulty);
    connect(&_server, &QTcpServer::newConnection, this, &PoolServer::onNewConnection);
    connect(&node, &Node::tipChanged, this, [this] { broadcastJob(true); });
    connect(&node, &Node::mempoolChanged, this, [this] { broadcastJob(false); });
}

quint16 PoolServer::listen(quint16 port)
{
    if (!_server.listen(QHostAddress::LocalHost, port))
        throw std::runtime_error("The pool cannot listen on 127.0.0.1:" + std::to_string(port) + ": "
                                 + _server.errorString().toStdString() + ".");
    // Differs from the argument when that was 0 and the system picked a free port.
    return _server.serverPort();
}

void PoolServer::onNewConnection()
{
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        if (_sessions >= kMaxSessions) {
            // Refused sockets are still taken off the queue, so the loop goes on to the next one.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const std::uint32_t n = ++_nextExtranonce1;
        // High byte first: session number 258 gets 00 00 01 02. Different values keep miners from
        // repeating each other's work.
        const PoolSession::Extranonce1 extranonce1{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                                   static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        auto *session = new PoolSession(socket, _context, extranonce1, this);
        ++_sessions;
        connect(session, &PoolSession::finished, this, [this, session] {
            --_sessions;
            // Deferred, because the session is still emitting the signal.
            session->deleteLater();
        });
    }
}

void PoolServer::broadcastJob(bool clean)
{
    for (PoolSession *session : findChildren<PoolSession *>(Qt::FindDirectChildrenOnly))
        session->sendJob(clean);
}

} // namespace tamsel::devnet
