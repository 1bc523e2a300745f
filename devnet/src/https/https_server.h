// The devnet's HTTPS front: the API endpoints, and the control endpoint when
// the devnet runs for tests, on 127.0.0.1 with the devnet's own certificate.
#pragma once

#include "https/api_service.h"
#include "https/certificate.h"
#include "https/connection_guard.h"
#include "https/control_service.h"
#include "node/faults.h"

#include <QHttpServer>
#include <QSslServer>

#include <chrono>
#include <functional>

namespace tamsel::devnet {

class ServerStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HttpsServer : public QObject {
    Q_OBJECT

public:
    // The largest request body a handler reads.
    static constexpr qsizetype kMaxBodyBytes = 256 * 1024;

    // `control` is null unless the devnet runs in test mode.
    HttpsServer(const ServerIdentity &identity, ApiService &api, FaultBoard &faults, ControlService *control,
                QObject *parent = nullptr);

    // Listens on 127.0.0.1 (0: any free port) and returns the port;
    // ServerStartError when it cannot.
    quint16 listen(quint16 port);

private:
    using ApiHandler = std::function<nlohmann::ordered_json(const QHttpServerRequest &, const std::optional<Fault> &)>;
    using ControlHandler = std::function<void(const QHttpServerRequest &, std::function<void(HttpReply)>)>;

    void routeApi(const QString &path, QHttpServerRequest::Method method, FaultTarget target, ApiHandler handler);
    void routeControl(const QString &path, QHttpServerRequest::Method method, ControlHandler handler);
    static std::optional<HttpReply> methodProblem(const QHttpServerRequest &request, QHttpServerRequest::Method method);

    QHttpServer _http;
    QSslServer *_tcp; // owned by the HTTP server once bound to it
    ConnectionGuard _guard;
    ApiService &_api;
    FaultBoard &_faults;
    ControlService *_control;
};

} // namespace tamsel::devnet
