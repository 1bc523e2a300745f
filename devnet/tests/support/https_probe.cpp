/*
 * Sends one request at a time and blocks the caller in a local event loop until the reply finishes
 * or kTimeout passes, then copies what is needed into a plain result. The TLS settings are a
 * private copy, the system roots plus the given CA file, and are attached to each request, so the
 * process-wide defaults stay as they were.
 */
#include "support/https_probe.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTimer>

namespace tamsel::devnet::testing {

nlohmann::json HttpResult::json() const
{
    return nlohmann::json::parse(body.toStdString());
}

HttpsProbe::HttpsProbe(const QString &caFile) : _tls(QSslConfiguration::defaultConfiguration())
{
    auto roots = QSslConfiguration::systemCaCertificates();
    roots += QSslCertificate::fromPath(caFile);
    _tls.setCaCertificates(roots);
}

HttpResult HttpsProbe::get(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(_tls);
    return wait(_manager.get(request));
}

HttpResult HttpsProbe::post(const QUrl &url, const QByteArray &body)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(_tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    return wait(_manager.post(request, body));
}

HttpResult HttpsProbe::wait(QNetworkReply *reply)
{
    QEventLoop loop;
    // With the loop as context object, the timer's call is dropped once the loop is destroyed, so
    // a late time-out cannot reach it.
    QTimer::singleShot(kTimeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    HttpResult result;
    if (!reply->isFinished()) {
        reply->abort();
        result.networkError = "timed out";
    }
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    result.body = reply->readAll();
    // Qt also reports an error for HTTP answers such as 404. Those have a status, so networkError
    // stays empty and the test judges the status itself.
    if (reply->error() != QNetworkReply::NoError && result.status == 0)
        result.networkError = reply->errorString();
    reply->deleteLater();
    return result;
}

QUrl controlUrl(const QUrl &control, const QString &path)
{
    QUrl url = control;
    url.setPath(control.path() + path);
    return url;
}

} // namespace tamsel::devnet::testing
