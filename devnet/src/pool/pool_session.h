// One miner's Stratum v1 connection: subscribe, authorize with the payout
// address as user name, jobs that pay that address in full, and shares
// checked by rebuilding and hashing the header.
#pragma once

#include "node/faults.h"
#include "node/node.h"
#include "pool/pool_job.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <set>
#include <string>

namespace tamsel::devnet {

// What every session of one pool shares.
struct PoolContext {
    Node &node;
    FaultBoard &faults;
    Bytes sinkScript;
    double difficulty = 1.0;
    Target shareTarget{};
    std::uint64_t lastJobId = 0;
};

class PoolSession : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kMaxLineBytes = 16 * 1024;
    static constexpr std::chrono::seconds kLoginTimeout{30};
    static constexpr std::size_t kJobsKept = 8;
    // A miner that reads nothing more is cut off this long after the pool closes.
    static constexpr std::chrono::seconds kCloseTimeout{5};

    using Extranonce1 = std::array<std::uint8_t, kExtranonce1Bytes>;

    PoolSession(QTcpSocket *socket, PoolContext &context, Extranonce1 extranonce1, QObject *parent = nullptr);

    // Sends a fresh job, if the miner is ready for one. `clean` drops the older jobs.
    void sendJob(bool clean);

signals:
    void finished();

private:
    void onReadyRead();
    void handleLine(const std::string &line);
    void subscribe(const nlohmann::json &id);
    void authorize(const nlohmann::json &id, const nlohmann::json &params);
    void submit(const nlohmann::json &id, const nlohmann::json &params);

    void reply(const nlohmann::json &id, const nlohmann::json &result);
    void replyError(const nlohmann::json &id, int code, const std::string &message);
    void writeLine(const std::string &line);
    void sendDifficulty();
    void close();
    void finish();

    PoolContext &_context;
    QPointer<QTcpSocket> _socket;
    Extranonce1 _extranonce1;
    QByteArray _buffer;
    QTimer _loginTimer;
    bool _closing = false;
    bool _finished = false;
    bool _subscribed = false;
    std::optional<std::string> _address;
    Bytes _payoutScript;
    std::deque<PoolJob> _jobs;
    std::set<std::string> _seenShares;
    // Faults taken when the miner authorized; they last for this connection.
    std::optional<Fault> _fault;
};

} // namespace tamsel::devnet
