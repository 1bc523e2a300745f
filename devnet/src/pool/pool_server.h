// The devnet's Stratum v1 pool on 127.0.0.1: every miner's jobs pay that
// miner's address in full, and a share that meets the network target is a block.
#pragma once

#include "pool/pool_session.h"

#include <QTcpServer>

#include <cstdint>

namespace tamsel::devnet {

class PoolServer : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxSessions = 64;
    // Shares come this many times as often as blocks at the default difficulty.
    static constexpr double kSharesPerBlock = 8.0;

    // `difficulty` of 0 picks one from the network target.
    PoolServer(Node &node, FaultBoard &faults, Bytes sinkScript, double difficulty, QObject *parent = nullptr);

    // Listens on 127.0.0.1 (0: any free port) and returns the port;
    // std::runtime_error when it cannot.
    quint16 listen(quint16 port);
    double difficulty() const { return _context.difficulty; }
    int sessions() const { return _sessions; }

private:
    void onNewConnection();
    void broadcastJob(bool clean);

    PoolContext _context;
    QTcpServer _server;
    int _sessions = 0;
    std::uint32_t _nextExtranonce1 = 0;
};

} // namespace tamsel::devnet
