/*
 * Turns typed API calls into HTTP requests and their replies into checked messages. The public
 * calls build a path or a JSON body and go through getJson or postJson, which refuse work once the
 * client is closed. Both hand over to exchange, which sends the request, races the reply against a
 * timer and passes an answer that arrived to decodeReply. The network manager is shared with each
 * exchange, so a request in flight does not depend on the client object.
 */
#include "api/client.h"

#include "api/errors.h"
#include "api/tls_trust.h"

#include <nlohmann/json.hpp>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include <optional>

namespace tamsel::api {

namespace {

using nlohmann::json;

constexpr int kStatusOk = 200;
constexpr const char *kRequestFailed = "request failed";
// encodeURIComponent leaves these marks unescaped, besides letters, digits and "-._~".
constexpr const char *kComponentMarks = "!*'()";

// A coroutine here may be resumed from inside the reply's own finished signal, where deleting the
// object at once would pull it from under its caller. Deletion therefore waits for the event loop.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Keeps a value inside its own query parameter: "a b&c" becomes "a%20b%26c", so the "&" cannot
// start a second parameter.
std::string encodeUriComponent(const std::string &text)
{
    return QUrl::toPercentEncoding(QString::fromStdString(text), kComponentMarks).toStdString();
}

// Turns a reply that arrived in time into its JSON object, or the failure it stands for.
json decodeReply(int status, const QByteArray &body)
{
    json value = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    // Parsing comes before the status check, so an HTML error page with status 502 is reported as
    // a non-JSON reply that still carries 502.
    if (value.is_discarded())
        throw ApiException(kNonJsonReply, status);
    if (!value.is_object())
        throw ReplyShapeError("the server's reply is a JSON " + std::string(value.type_name()) + ", not an object");
    if (status == kStatusOk)
        return value;

    const auto error = value.find("error");
    // A null "error" counts as a missing one; both give the generic message together with the
    // status.
    if (error == value.end() || error->is_null())
        throw ApiException(kRequestFailed, status);
    if (!error->is_string())
        throw ReplyShapeError("the server's \"error\" field is not text");
    throw ApiException(error->get<std::string>(), status);
}

// Whether Qt's error stands for a failed transport (connection, name lookup, TLS,
// proxy) rather than for the HTTP status of an answer that did arrive.
bool isTransportError(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    constexpr int kFirstContentError = 200;
    return code > 0 && code < kFirstContentError;
}

// Sends one request and waits for its whole reply, at most `timeout`.
// Touches nothing of the client after sending, so the client may go meanwhile.
QCoro::Task<json> exchange(std::shared_ptr<QNetworkAccessManager> network, QNetworkRequest request,
                           std::optional<QByteArray> body, std::chrono::milliseconds timeout)
{
    // Set for each request, so a CA certificate added while the program runs applies from the next
    // request on.
    request.setSslConfiguration(TlsTrust::configuration());
    std::unique_ptr<QNetworkReply, DeleteLater> reply(body ? network->post(request, *body) : network->get(request));
    QNetworkReply *const raw = reply.get();

    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, raw, [raw, &timedOut] {
        // The flag must be set first: abort() itself emits finished, which can resume the waiting
        // coroutine.
        timedOut = true;
        raw->abort();
    });
    deadline.start(timeout);
    // A reply that has already finished will not emit the signal again, and waiting for it would
    // hang.
    if (!raw->isFinished())
        co_await qCoro(raw, &QNetworkReply::finished);
    deadline.stop();

    // Tested before the reply's error, because the abort leaves a cancellation error that would
    // otherwise be reported as a failed transport.
    if (timedOut)
        throw ApiTimeoutError("the server did not answer within " + std::to_string(timeout.count()) + " ms");
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Both tests are needed. A 404 sets a Qt error too, but its code is 203, so the body is still
    // read. A connection dropped halfway may already have status 200, but its error code is below
    // 200, so the cut-off body is never parsed.
    if (!status.isValid() || isTransportError(raw->error()))
        throw ApiTransportError(raw->errorString().toStdString());
    co_return decodeReply(status.toInt(), raw->readAll());
}

QUrl requestUrl(const std::string &baseUrl, const std::string &pathAndQuery)
{
    QUrl url(QString::fromStdString(baseUrl + pathAndQuery), QUrl::StrictMode);
    if (!url.isValid())
        throw ApiTransportError("the request address is not a valid URL");
    return url;
}

} // namespace

ApiClient::ApiClient(std::string baseUrl, std::chrono::milliseconds transferTimeout)
    : _baseUrl(std::move(baseUrl)),
      _transferTimeout(transferTimeout),
      _network(new QNetworkAccessManager, DeleteLater{})
{
}

ApiClient::~ApiClient() = default;

void ApiClient::close()
{
    _closed = true;
}

// Parameters are taken by value because the coroutine can outlive the caller's arguments. The
// client's members are read before the wait on the network begins.
QCoro::Task<nlohmann::json> ApiClient::getJson(std::string pathAndQuery)
{
    if (_closed)
        throw ApiTransportError("the API client is closed");
    QNetworkRequest request(requestUrl(_baseUrl, pathAndQuery));
    co_return co_await exchange(_network, std::move(request), std::nullopt, _transferTimeout);
}

QCoro::Task<nlohmann::json> ApiClient::postJson(std::string path, std::string body)
{
    if (_closed)
        throw ApiTransportError("the API client is closed");
    QNetworkRequest request(requestUrl(_baseUrl, path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    co_return co_await exchange(_network, std::move(request), QByteArray::fromStdString(body), _transferTimeout);
}

QCoro::Task<BalanceInfo> ApiClient::balance(std::string address)
{
    const json reply = co_await getJson("/api/mobile/balance?address=" + encodeUriComponent(address));
    co_return BalanceInfo::fromJson(reply);
}

QCoro::Task<WorkUnit> ApiClient::work(std::string address)
{
    const json reply = co_await getJson("/api/mobile/work?address=" + encodeUriComponent(address));
    co_return WorkUnit::fromJson(reply);
}

QCoro::Task<SubmitResult> ApiClient::submit(std::string workId, std::uint32_t nonce)
{
    // The ordered variant keeps the keys in the order they are inserted, work_id and then nonce.
    nlohmann::ordered_json body;
    body["work_id"] = std::move(workId);
    body["nonce"] = nonce;
    const json reply = co_await postJson("/api/mobile/submit", body.dump());
    co_return SubmitResult::fromJson(reply);
}

QCoro::Task<std::string> ApiClient::broadcast(std::string txHex)
{
    nlohmann::ordered_json body;
    body["tx_hex"] = std::move(txHex);
    const json reply = co_await postJson("/api/mobile/broadcast", body.dump());
    co_return broadcastTxidFromJson(reply);
}

} // namespace tamsel::api
