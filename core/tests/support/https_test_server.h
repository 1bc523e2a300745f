// An HTTPS server on 127.0.0.1 that a test scripts request by request, for
// exercising the API client and the engines over real TLS. Replies can be
// immediate, delayed, trickled byte by byte, or withheld.
#pragma once

#include "test_certificates.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QSslServer;

namespace tamsel::testing {

struct RecordedRequest {
    QByteArray method;  // "GET", "POST"
    QString path;       // "/api/mobile/work"
    QUrl url;           // with its query, as the server received it
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    std::chrono::steady_clock::time_point receivedAt;

    // A header's value (name compared without regard to case), empty when absent.
    QByteArray header(const QByteArray &name) const;
    // The decoded value of a query item, empty when absent.
    QString queryItem(const QString &key) const;
};

struct ScriptedReply {
    int status = 200;
    QByteArray body = "{}";
    QByteArray contentType = "application/json";
    std::chrono::milliseconds delay{0};   // answer after this long
    std::chrono::milliseconds trickle{0}; // above 0: send the body one byte at a time, this far apart
    bool withhold = false;                // never answer (the connection stays open)
    bool closeConnection = false;         // answer with "Connection: close", so the next request opens a new one

    static ScriptedReply json(int status, const std::string &jsonText);
};

class HttpsTestServer : public QAbstractHttpServer {
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest &)>;

    explicit HttpsTestServer(const TestCertificates &certificates, QObject *parent = nullptr);
    ~HttpsTestServer() override;

    quint16 port() const { return _port; }
    // "https://127.0.0.1:<port>"
    std::string baseUrl() const;

    // Answers every request for `path` (after any queued replies for it are used up).
    void setHandler(const QString &path, Handler handler);
    // A one-shot reply for the next request for `path`.
    void enqueue(const QString &path, ScriptedReply reply);

    const std::vector<RecordedRequest> &requests() const { return _requests; }
    std::vector<RecordedRequest> requestsFor(const QString &path) const;
    // Runs the event loop until `count` requests for `path` have arrived; false on time-out.
    bool waitForRequests(const QString &path, std::size_t count, std::chrono::milliseconds timeout);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    ScriptedReply replyFor(const RecordedRequest &request);

    QSslServer *_tls = nullptr;
    quint16 _port = 0;
    std::map<QString, std::deque<ScriptedReply>> _queued;
    std::map<QString, Handler> _handlers;
    std::vector<RecordedRequest> _requests;
    std::vector<std::shared_ptr<QHttpServerResponder>> _withheld;
};

} // namespace tamsel::testing
