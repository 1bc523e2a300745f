// A plain HTTPS client for integration tests: raw requests to the devnet that
// trust its certificate, waited for synchronously.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>

namespace tamsel::devnet::testing {

struct HttpResult {
    int status = 0;          // 0 when there was no HTTP answer
    QByteArray contentType;
    QByteArray body;
    QString networkError;    // empty when the request completed

    nlohmann::json json() const;
};

class HttpsProbe {
public:
    static constexpr std::chrono::seconds kTimeout{60};

    explicit HttpsProbe(const QString &caFile);

    HttpResult get(const QUrl &url);
    HttpResult post(const QUrl &url, const QByteArray &body);
    HttpResult post(const QUrl &url, const nlohmann::json &body) { return post(url, QByteArray::fromStdString(body.dump())); }

private:
    HttpResult wait(class QNetworkReply *reply);

    QNetworkAccessManager _manager;
    QSslConfiguration _tls;
};

// The endpoint `path` (like "/mine") under the control URL.
QUrl controlUrl(const QUrl &control, const QString &path);

} // namespace tamsel::devnet::testing
