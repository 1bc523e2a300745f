// A scriptable Stratum pool on the loopback interface, for tests. It answers
// subscribe and authorize as a test sets it up, sends jobs, difficulties and any
// raw text, closes connections on demand, and checks every submitted share by
// rebuilding the block header itself and hashing it with the real hashing library.
#pragma once

#include "mining/stratum/endpoint.h"
#include "wallet/bytes.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::native {
class Yespower;
}

namespace tamsel::testing {

using namespace std::chrono_literals;

// One output of a test coinbase.
struct TestOutput {
    std::int64_t value = 0;
    Bytes script;
};

// A coinbase split around the extranonces, which sit at the end of its scriptSig.
struct CoinbaseHalves {
    Bytes coinb1;
    Bytes coinb2;
};

// A coinbase with a BIP34 height push, room for `extranonceSize` bytes of
// extranonce1 + extranonce2, and the given outputs.
CoinbaseHalves coinbaseHalves(std::int64_t height, const std::vector<TestOutput> &outputs,
                              std::size_t extranonceSize);

// A job as the test pool sends it in mining.notify.
struct PoolJob {
    std::string jobId = "1";
    std::string prevHashHex = std::string(56, '0') + "aabbccdd";
    CoinbaseHalves coinbase;
    std::vector<std::string> merkleBranchHex;
    std::string versionHex = "20000000";
    std::string nbitsHex = "03000001"; // a network target nothing meets
    std::string ntimeHex = "66aabb01";
    bool cleanJobs = true;

    nlohmann::json notifyParams() const;
};

// A mining.submit as the pool saw and judged it.
struct ReceivedShare {
    std::string worker;
    std::string jobId;
    std::string extranonce2Hex;
    std::string ntimeHex;
    std::string nonceHex;
    bool knownJob = false;
    bool meetsShareTarget = false;
    bool meetsNetworkTarget = false;
    std::string coinbaseTxid; // display order, of the coinbase rebuilt with this extranonce2
    std::int64_t height = 0;
};

class StratumTestServer : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    // How the pool answers mining.submit.
    enum class SubmitAnswer {
        byHash, // true when the rebuilt header meets the share target
        accept,
        reject, // with `rejectError`
        hold,   // no answer until `answerHeldSubmits`
    };

    explicit StratumTestServer(QObject *parent = nullptr);
    ~StratumTestServer() override;

    // Listens on 127.0.0.1 at a free port (or `port`).
    void listen(quint16 port = 0);
    void stopListening();
    quint16 port() const { return _port; }
    stratum::PoolEndpoint endpoint() const;

    // ---- the script -------------------------------------------------------------
    std::string extranonce1Hex = "f8000001";
    int extranonce2Size = 4;
    // A whole subscribe reply line instead of the usual one; "{id}" becomes the request id.
    std::optional<std::string> subscribeReplyLine;
    bool answerSubscribe = true;
    nlohmann::json authorizeResult = true;
    nlohmann::json authorizeError = nullptr;
    bool answerAuthorize = true;
    // Sent right after a successful authorize, in this order.
    std::optional<double> difficultyOnAuthorize;
    std::optional<PoolJob> jobOnAuthorize;
    // The next this many connections are closed as soon as they are accepted.
    int dropNextConnections = 0;
    SubmitAnswer submitAnswer = SubmitAnswer::byHash;
    nlohmann::json rejectError = nlohmann::json::array({23, "Low difficulty share", nullptr});

    // ---- to every open connection -------------------------------------------------
    void notify(const PoolJob &job);
    void setDifficulty(double difficulty);
    void sendLine(const std::string &line); // adds "\n"
    void sendRaw(const QByteArray &bytes);  // as is, in one write
    // As is, and then nothing more on those connections, not even an answer:
    // what the client makes of the bytes cannot depend on what follows them.
    void sendRawAndFallSilent(const QByteArray &bytes);
    void closeConnections();
    // Answers every held mining.submit.
    void answerHeldSubmits(bool accept);

    // ---- what happened ------------------------------------------------------------
    int connectionCount() const { return static_cast<int>(_connectionTimes.size()); }
    int openConnections() const;
    const std::vector<Clock::time_point> &connectionTimes() const { return _connectionTimes; }
    const std::vector<nlohmann::json> &requests() const { return _requests; }
    // Each request line exactly as it arrived, without its line feed.
    const std::vector<std::string> &requestLines() const { return _requestLines; }
    std::vector<nlohmann::json> requests(const std::string &method) const;
    const std::vector<ReceivedShare> &shares() const { return _shares; }
    int heldSubmits() const { return static_cast<int>(_held.size()); }

signals:
    void requestReceived(const QString &method);

private:
    struct Held {
        QPointer<QTcpSocket> socket;
        nlohmann::json id;
    };

    void _onConnection();
    void _onReadable(QTcpSocket *socket);
    void _handle(QTcpSocket *socket, const nlohmann::json &request);
    void _reply(QTcpSocket *socket, const nlohmann::json &id, const nlohmann::json &result,
                const nlohmann::json &error = nullptr);
    void _write(QTcpSocket *socket, const QByteArray &bytes);
    ReceivedShare _judge(const nlohmann::json &params);
    bool _meets(const Bytes &header, const Bytes &target);

    QTcpServer _server;
    quint16 _port = 0;
    std::vector<QPointer<QTcpSocket>> _sockets;
    std::vector<QPointer<QTcpSocket>> _silent; // connections written to no more
    std::map<QTcpSocket *, QByteArray> _buffers;
    std::vector<Clock::time_point> _connectionTimes;
    std::vector<nlohmann::json> _requests;
    std::vector<std::string> _requestLines;
    std::vector<ReceivedShare> _shares;
    std::vector<Held> _held;
    std::map<std::string, PoolJob> _jobs;
    double _difficulty = 1.0;
    std::unique_ptr<native::Yespower> _hasher;
};

// Runs the event loop until `done` holds or `timeout` passes; returns done().
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = 10s);

// Runs the event loop for `duration`.
void spin(std::chrono::milliseconds duration);

// A valid "snk" address of a 20-byte witness program filled with `seed`.
std::string testAddress(std::uint8_t seed = 1);

// The path of the hashing library next to the test programs.
std::string hashingLibraryPath();

} // namespace tamsel::testing
