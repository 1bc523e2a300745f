/*
 * Answers HTTPS requests on the loopback interface from a script and keeps a record of what
 * arrived. handleRequest records a request, lets replyFor choose the reply, then sends it at once,
 * after a delay, in single bytes or not at all. Requests and timers run on the event loop of the
 * server's thread, so the maps and the record have no lock, and a waiting test must keep that loop
 * running.
 */
#include "https_test_server.h"

#include "event_loop.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <stdexcept>

namespace tamsel::testing {

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Head: return "HEAD";
    default: return "OTHER";
    }
}

using Responder = std::shared_ptr<QHttpServerResponder>;

void writeWhole(QHttpServerResponder &responder, const ScriptedReply &reply)
{
    const auto status = static_cast<QHttpServerResponder::StatusCode>(reply.status);
    // The overload that takes a header list gets the content type as one of its headers.
    if (reply.closeConnection)
        responder.write(reply.body, {{"Content-Type", reply.contentType}, {"Connection", "close"}}, status);
    else
        responder.write(reply.body, reply.contentType, status);
}

// Sends the head at once, then the body one byte every `reply.trickle`.
void trickle(QObject *context, QPointer<QTcpSocket> socket, Responder responder, ScriptedReply reply, qsizetype at)
{
    // The pointer turns null when the socket is destroyed, which ends the chain before the
    // responder touches it.
    if (!socket)
        return;
    // The head goes out on the first step and announces the full length, so the client knows that
    // more bytes are due.
    if (at == 0) {
        responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
        responder->writeHeader("Content-Type", reply.contentType);
        responder->writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    }
    if (at >= reply.body.size())
        return;
    responder->writeBody(reply.body.mid(at, 1));
    // The lambda copies the shared responder and so keeps it alive between steps. A body of "{}"
    // sends its bytes at 0 and 1; the call at 2 returns and sets no new timer. Destroying the
    // context cancels a pending step.
    QTimer::singleShot(reply.trickle, context, [=] { trickle(context, socket, responder, reply, at + 1); });
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    // The first match wins when a header is repeated.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString RecordedRequest::queryItem(const QString &key) const
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

ScriptedReply ScriptedReply::json(int status, const std::string &jsonText)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = QByteArray::fromStdString(jsonText);
    return reply;
}

HttpsTestServer::HttpsTestServer(const TestCertificates &certificates, QObject *parent)
    : QAbstractHttpServer(parent)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificates.serverCertificate());
    configuration.setPrivateKey(certificates.serverKey());
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificates
    _tls = new QSslServer(this);
    _tls->setSslConfiguration(configuration);
    // Port 0 lets the system pick a free port, so servers in parallel tests do not collide. The
    // real number is known after listening.
    if (!_tls->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the HTTPS test server could not listen");
    _port = _tls->serverPort();
    // The TCP server must already be listening when it is bound.
    bind(_tls);
}

HttpsTestServer::~HttpsTestServer() = default;

std::string HttpsTestServer::baseUrl() const
{
    return "https://127.0.0.1:" + std::to_string(_port);
}

void HttpsTestServer::setHandler(const QString &path, Handler handler)
{
    // A second call for the same path replaces the earlier handler.
    _handlers[path] = std::move(handler);
}

void HttpsTestServer::enqueue(const QString &path, ScriptedReply reply)
{
    _queued[path].push_back(std::move(reply));
}

std::vector<RecordedRequest> HttpsTestServer::requestsFor(const QString &path) const
{
    std::vector<RecordedRequest> found;
    for (const RecordedRequest &request : _requests) {
        if (request.path == path)
            found.push_back(request);
    }
    return found;
}

bool HttpsTestServer::waitForRequests(const QString &path, std::size_t count, std::chrono::milliseconds timeout)
{
    // Counts from the server's start, so requests that came before this call are included.
    return spinUntil([&] { return requestsFor(path).size() >= count; }, timeout);
}

ScriptedReply HttpsTestServer::replyFor(const RecordedRequest &request)
{
    auto queued = _queued.find(request.path);
    // A used-up queue stays in the map as an empty entry, so finding the path is not enough.
    if (queued != _queued.end() && !queued->second.empty()) {
        // The reply is taken out of the queue, which makes it one-shot; later requests fall
        // through to the handler, then to the 404.
        ScriptedReply reply = std::move(queued->second.front());
        queued->second.pop_front();
        return reply;
    }
    auto handler = _handlers.find(request.path);
    if (handler != _handlers.end())
        return handler->second(request);
    return ScriptedReply::json(404, R"({"error":"no such endpoint"})");
}

bool HttpsTestServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    RecordedRequest recorded;
    recorded.method = methodName(request.method());
    recorded.url = request.url();
    recorded.path = request.url().path();
    recorded.body = request.body();
    recorded.headers = request.headers();
    recorded.receivedAt = std::chrono::steady_clock::now();
    // Recorded before the reply is chosen, so withheld and delayed requests also count in
    // waitForRequests.
    _requests.push_back(recorded);

    const ScriptedReply reply = replyFor(recorded);
    // A responder can be moved but not copied; sharing it lets the timer lambdas hold it.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    if (reply.withhold) {
        // Holding the responder until the server goes leaves the request open without an answer.
        _withheld.push_back(std::move(responder));
        return true;
    }
    // The client may hang up during the delay, so the answer checks this guard before it writes.
    const QPointer<QTcpSocket> guard(socket);
    auto answer = [this, guard, responder, reply] {
        if (!guard)
            return;
        if (reply.trickle.count() > 0)
            trickle(this, guard, responder, reply, 0);
        else
            writeWhole(*responder, reply);
    };
    // With both times set, the delay runs first and the trickle starts after it.
    if (reply.delay.count() > 0)
        QTimer::singleShot(reply.delay, this, answer);
    else
        answer();
    // Returning true claims the request even for an unknown path, whose 404 came from replyFor.
    return true;
}

void HttpsTestServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    writeWhole(responder, ScriptedReply::json(404, R"({"error":"no such endpoint"})"));
}

} // namespace tamsel::testing
