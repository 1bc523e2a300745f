// One Stratum (version 1) connection to a pool over plain TCP: subscribe,
// authorize, the pool's jobs and difficulties as streams, and share submission.
// A client lives for one connection; it never reconnects by itself.
#pragma once

#include "mining/stratum/channel.h"
#include "mining/stratum/endpoint.h"
#include "mining/stratum/wire.h"
#include "wallet/bytes.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tamsel::stratum {

using namespace std::chrono_literals;

// The user agent sent with mining.subscribe: the program's name and version.
std::string userAgent();
// The password sent with mining.authorize unless the owner gives another: pools
// that use no passwords expect this one-character placeholder.
inline constexpr const char *kDefaultPoolPassword = "x";
inline constexpr std::chrono::milliseconds kConnectTimeout = 10s;
inline constexpr std::chrono::milliseconds kRequestTimeout = 30s;
// The longest line the pool may send, in characters.
inline constexpr qsizetype kMaxLineLength = 1048576;
// The extranonce2 size assumed until the subscribe reply says otherwise.
inline constexpr int kDefaultExtranonce2Size = 4;

// A connection or protocol fault; its text is a one-line reason.
class StratumWireException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The pool refused to authorize the address.
class StratumAuthRejected : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The TCP connection could not be opened; the text is the platform's.
class StratumNetworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The pool's answer to one share.
struct SubmitResult {
    bool accepted = false;
    std::optional<std::string> reason;
};

class StratumClient : public QObject {
    Q_OBJECT
public:
    explicit StratumClient(PoolEndpoint endpoint, std::chrono::milliseconds connectTimeout = kConnectTimeout,
                           std::chrono::milliseconds requestTimeout = kRequestTimeout,
                           std::string password = kDefaultPoolPassword, QObject *parent = nullptr);
    ~StratumClient() override;

    const PoolEndpoint &endpoint() const { return _endpoint; }

    // Opens the connection, subscribes and authorizes `address`. Throws
    // StratumAuthRejected, StratumWireException, or StratumNetworkError when
    // the TCP connection cannot be opened in time.
    QCoro::Task<void> connect(std::string address);

    // Jobs: the last job first (if any); then, once the connection has failed, that
    // failure as an error event and the end; otherwise each new job, the failure,
    // and the end when the client closes.
    Subscription watchJobs(QObject *context, Broadcast<StratumJob>::OnValue onJob,
                           Broadcast<StratumJob>::OnError onError, Broadcast<StratumJob>::OnEnd onEnd);
    // Difficulties: the last one first (if any), then each new one; ends on close.
    Subscription watchDifficulties(QObject *context, Broadcast<double>::OnValue onDifficulty,
                                   Broadcast<double>::OnEnd onEnd = {});

    const Bytes &extranonce1() const { return _extranonce1; }
    std::int64_t extranonce2Size() const { return _extranonce2Size; }
    const std::optional<StratumJob> &lastJob() const { return _jobs.last(); }
    const std::optional<std::string> &failure() const { return _failure; }
    bool isClosed() const { return _closed; }

    // Sends one share; throws StratumWireException when there is no answer in time
    // or the connection closes first.
    QCoro::Task<SubmitResult> submit(std::string worker, StratumJob job, std::uint32_t nonce, Bytes extranonce2);

    // Ends the connection; every waiting request fails with "the connection was closed".
    // Safe to call any number of times, from any state.
    void close();

    // The pool's reason from an "error" member, when it carries one.
    static std::optional<std::string> _errorText(const nlohmann::json &error);

    // Takes bytes as they arrive from the socket, in any chunks: each complete
    // line is handled in order; a fault fails and closes the client.
    void _onData(const QByteArray &chunk);

private:
    struct PendingRequest {
        std::shared_ptr<Deferred<nlohmann::json>> reply;
        QTimer *timer = nullptr;
    };

    QCoro::Task<nlohmann::json> _call(std::string method, nlohmann::json params);
    void _readSubscribe(const nlohmann::json &reply);
    void _onReadyRead();
    void _completeOpening(std::exception_ptr failure);
    static void _endRequest(PendingRequest &request);
    bool _handleLine(const QString &line);
    void _onSocketError(QAbstractSocket::SocketError error);
    void _onRemoteClose();
    void _fail(const std::string &message);

    PoolEndpoint _endpoint;
    std::chrono::milliseconds _connectTimeout;
    std::chrono::milliseconds _requestTimeout;
    std::string _password;
    QTcpSocket *_socket = nullptr;
    std::shared_ptr<Deferred<>> _opening;
    QByteArray _buffer; // received bytes behind the last line feed
    std::int64_t _nextId = 1;
    std::map<std::int64_t, PendingRequest> _pending;
    Broadcast<StratumJob> _jobs{true};
    Broadcast<double> _difficulties{true};
    std::optional<std::string> _failure;
    Bytes _extranonce1;
    std::int64_t _extranonce2Size = kDefaultExtranonce2Size;
    bool _closed = false;
};

} // namespace tamsel::stratum
