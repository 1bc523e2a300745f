/*
 * Maps URL paths to the API and control services and wraps their answers in HTTP replies over TLS.
 * An API request has its method and size checked, then asks the fault board for a fault, then runs
 * its handler unless the fault replaces the answer. A control request needs the control service to
 * be present and is never given a fault. Handlers refuse input by throwing RequestError, which the
 * route wrappers turn into an error reply. Answers leave through PendingReply, so a delayed or
 * late one cannot be written twice.
 */
#include "https/https_server.h"

#include "https/pending_reply.h"

#include <QSslConfiguration>
#include <QTextStream>

namespace tamsel::devnet {

namespace {

const QByteArray kHtmlUnavailable =
    "<!DOCTYPE html>\n<html><head><title>503 Service Temporarily Unavailable</title></head>\n"
    "<body><h1>Service Temporarily Unavailable</h1><p>The server is down for maintenance.</p></body></html>\n";

// Only Get and Post are used by the routes here, so whatever is not Get is named POST.
std::string methodName(QHttpServerRequest::Method method)
{
    return method == QHttpServerRequest::Method::Get ? "GET" : "POST";
}

// The field of each reply that the malformed fault spoils, and how.
void malform(FaultTarget target, nlohmann::ordered_json &reply)
{
    // Each case breaks the type or length of one field and leaves the rest of the reply valid. The
    // pool target has no HTTP route here, so it changes nothing.
    switch (target) {
    case FaultTarget::balance:
        reply["confirmed_sat"] = "a lot";
        break;
    case FaultTarget::work:
        // A work reply may lack the header, and operator[] would then add a null that get() cannot
        // read as text. Cutting two hex digits makes the header one byte short.
        if (reply.contains("header_hex"))
            reply["header_hex"] = reply["header_hex"].get<std::string>().substr(2);
        break;
    case FaultTarget::submit:
        reply["accepted"] = "yes";
        break;
    case FaultTarget::broadcast:
        reply["txid"] = 42;
        break;
    case FaultTarget::pool:
        break;
    }
}

} // namespace

HttpsServer::HttpsServer(const ServerIdentity &identity, ApiService &api, FaultBoard &faults,
                         ControlService *control, QObject *parent)
    : QObject(parent), _tcp(new QSslServer(&_http)), _guard(*_tcp), _api(api), _faults(faults), _control(control)
{
    // The member initialisers rely on the declaration order in the class: _http exists before _tcp
    // takes it as parent, and _tcp before _guard refers to it.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(identity.certificate);
    tls.setPrivateKey(identity.key);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates
    _tcp->setSslConfiguration(tls);

    routeApi("/api/mobile/balance", QHttpServerRequest::Method::Get, FaultTarget::balance,
             [this](const QHttpServerRequest &request, const std::optional<Fault> &) {
                 return _api.balance(request.query().queryItemValue("address", QUrl::FullyDecoded).toStdString());
             });
    routeApi("/api/mobile/work", QHttpServerRequest::Method::Get, FaultTarget::work,
             [this](const QHttpServerRequest &request, const std::optional<Fault> &fault) {
                 // This fault changes what the handler does rather than the finished reply, so it
                 // is passed on to work() as a flag. The other handlers ignore the fault they are
                 // given.
                 const bool divert = fault && fault->kind == FaultKind::foreignPayout;
                 return _api.work(request.query().queryItemValue("address", QUrl::FullyDecoded).toStdString(), divert);
             });
    routeApi("/api/mobile/submit", QHttpServerRequest::Method::Post, FaultTarget::submit,
             [this](const QHttpServerRequest &request, const std::optional<Fault> &) {
                 return _api.submit(parseJsonObject(request.body()));
             });
    routeApi("/api/mobile/broadcast", QHttpServerRequest::Method::Post, FaultTarget::broadcast,
             [this](const QHttpServerRequest &request, const std::optional<Fault> &) {
                 return _api.broadcast(parseJsonObject(request.body()));
             });

    routeControl("/devnet/mine", QHttpServerRequest::Method::Post,
                 [this](const QHttpServerRequest &request, std::function<void(HttpReply)> reply) {
                     _control->mine(parseJsonObject(request.body()), std::move(reply));
                 });
    routeControl("/devnet/fault", QHttpServerRequest::Method::Post,
                 [this](const QHttpServerRequest &request, std::function<void(HttpReply)> reply) {
                     reply(_control->setFault(parseJsonObject(request.body())));
                 });
    routeControl("/devnet/clear", QHttpServerRequest::Method::Post,
                 [this](const QHttpServerRequest &request, std::function<void(HttpReply)> reply) {
                     // An empty or blank body counts as {}, which clears every fault;
                     // parseJsonObject() would refuse it with a 400.
                     const QByteArray body = request.body().trimmed();
                     reply(_control->clearFaults(body.isEmpty() ? nlohmann::json::object() : parseJsonObject(body)));
                 });
    routeControl("/devnet/state", QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest &, std::function<void(HttpReply)> reply) {
                     reply(_control->state());
                 });

    _http.setMissingHandler([](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        PendingReply(std::move(responder)).send(HttpReply::error(kStatusNotFound, "There is no endpoint at " + request.url().path().toStdString() + "."));
    });
}

quint16 HttpsServer::listen(quint16 port)
{
    // The socket has to be listening before it is bound to the HTTP server. For port 0 the system
    // picks one, so the number returned is read back from the socket.
    if (!_tcp->listen(QHostAddress::LocalHost, port))
        throw ServerStartError("The HTTPS server cannot listen on 127.0.0.1:" + std::to_string(port) + ": "
                               + _tcp->errorString().toStdString() + ".");
    _http.bind(_tcp);
    return _tcp->serverPort();
}

std::optional<HttpReply> HttpsServer::methodProblem(const QHttpServerRequest &request,
                                                    QHttpServerRequest::Method method)
{
    // An empty result means the request may go on. The method is checked before the size, so a
    // wrong method with a huge body gets 405, not 413. A body of exactly 262144 bytes still
    // passes.
    if (request.method() != method)
        return HttpReply::error(kStatusMethodNotAllowed, request.url().path().toStdString() + " answers "
                                                             + methodName(method) + " requests only.");
    if (request.body().size() > kMaxBodyBytes)
        return HttpReply::error(kStatusPayloadTooLarge, "The request body is larger than "
                                                            + std::to_string(kMaxBodyBytes) + " bytes.");
    return std::nullopt;
}

void HttpsServer::routeApi(const QString &path, QHttpServerRequest::Method method, FaultTarget target,
                           ApiHandler handler)
{
    _http.route(path, [this, method, target, handler = std::move(handler)](const QHttpServerRequest &request,
                                                                            QHttpServerResponder &&responder) {
        // Checked before the fault board is asked, so a request refused here cannot use up a fault
        // set for a proper one.
        if (auto problem = methodProblem(request, method)) {
            PendingReply(std::move(responder)).send(*problem);
            return;
        }
        const std::optional<Fault> fault = _faults.take(target);
        if (fault) {
            // These three kinds answer without calling the handler, so a submit or broadcast that
            // meets one has no effect on the node. The other kinds fall through to the handler and
            // act later.
            switch (fault->kind) {
            case FaultKind::status429:
                PendingReply(std::move(responder)).send(HttpReply::error(kStatusTooManyRequests, "Too many requests; slow down."));
                return;
            case FaultKind::status500:
                PendingReply(std::move(responder)).send(HttpReply::error(kStatusInternalError, "The devnet was told to fail this request."));
                return;
            case FaultKind::status503Html:
                PendingReply(std::move(responder)).send(HttpReply{kStatusUnavailable, "text/html; charset=utf-8", kHtmlUnavailable});
                return;
            default:
                break;
            }
        }
        HttpReply reply;
        try {
            // The handler has done its work before the reply is spoiled: a block or transaction
            // may be accepted although the client gets a malformed answer. If the handler throws,
            // the error reply goes out unspoiled.
            nlohmann::ordered_json value = handler(request, fault);
            if (fault && fault->kind == FaultKind::malformed)
                malform(target, value);
            reply = HttpReply::json(kStatusOk, value);
        } catch (const RequestError &e) {
            // RequestError is itself a std::exception, so its handler must stay first; otherwise
            // each refusal would turn into a 500.
            reply = HttpReply::error(e.status(), e.what());
        } catch (const std::exception &e) {
            // A fault of the devnet itself: the client learns of it, and so does the console.
            QTextStream(stderr) << "tamsel-devnet: " << request.url().path() << " failed: " << e.what() << "\n";
            reply = HttpReply::error(kStatusInternalError, std::string("The devnet failed: ") + e.what());
        }
        // Only the answer waits, since the handler has already run. Error replies are delayed too.
        const auto delay = fault && fault->kind == FaultKind::delay ? fault->delay : std::chrono::milliseconds(0);
        PendingReply(std::move(responder)).send(reply, delay);
    });
}

void HttpsServer::routeControl(const QString &path, QHttpServerRequest::Method method, ControlHandler handler)
{
    _http.route(path, [this, method, handler = std::move(handler)](const QHttpServerRequest &request,
                                                                   QHttpServerResponder &&responder) {
        // The control routes are registered even without a control service, so they answer 403
        // rather than 404. The handlers use _control unchecked and depend on this test.
        if (!_control) {
            PendingReply(std::move(responder)).send(HttpReply::error(kStatusForbidden, "The control endpoint is off; start the devnet with --test to use it."));
            return;
        }
        if (auto problem = methodProblem(request, method)) {
            PendingReply(std::move(responder)).send(*problem);
            return;
        }
        // The answer may come later: mining takes a moment.
        PendingReply pending(std::move(responder));
        // The copies of this function share one pending state, which keeps the responder alive
        // while mining holds a copy. The handler gets its own copy, so this one can still report a
        // RequestError.
        auto reply = [pending](HttpReply r) { pending.send(r); };
        try {
            handler(request, reply);
        } catch (const RequestError &e) {
            reply(HttpReply::error(e.status(), e.what()));
        }
    });
}

} // namespace tamsel::devnet
