/*
 * Builds the TLS settings for requests and holds the extra CA certificates for the whole process.
 * Startup options name a file, its certificate joins the extras, and configuration() hands out the
 * combined list. One mutex guards both lists, since they have to change together.
 */
#include "api/tls_trust.h"

#include <QFile>
#include <QList>
#include <QSslCertificate>

#include <mutex>
#include <string>

namespace tamsel::api {

namespace {

std::mutex &trustMutex()
{
    static std::mutex mutex;
    return mutex;
}

QList<QSslCertificate> &extraCertificates()
{
    // Created on first use, so it exists whichever code asks for it first.
    static QList<QSslCertificate> certificates;
    return certificates;
}

// The system roots plus the extras, built once per change: reading the system
// store is far too slow to repeat for every request.
QList<QSslCertificate> &trustedCertificates()
{
    static QList<QSslCertificate> certificates;
    return certificates;
}

} // namespace

void TlsTrust::addExtraCaCertificate(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw TlsTrustError("The certificate file " + path + " could not be opened.");
    const QList<QSslCertificate> found = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (found.isEmpty())
        throw TlsTrustError("The certificate file " + path + " holds no PEM certificate.");
    // The opt-in trusts one named authority; a bundle would widen it unseen.
    if (found.size() > 1)
        throw TlsTrustError("The certificate file " + path + " holds " + std::to_string(found.size()) +
                            " certificates; it must hold just the one CA certificate to trust.");

    // The file is read and checked before the lock is taken, so slow disk access does not hold up
    // requests, and a bad file leaves the lists untouched.
    std::lock_guard lock(trustMutex());
    // A known certificate returns before the costly reading of the system store.
    if (extraCertificates().contains(found.front()))
        return;
    extraCertificates().append(found.front());
    trustedCertificates() = QSslConfiguration::systemCaCertificates() + extraCertificates();
}

std::optional<std::string> TlsTrust::requestedCaFile(const QStringList &arguments)
{
    const QString flag = QString::fromLatin1(kTrustCaFlag);
    const QString flagWithValue = flag + QLatin1Char('=');
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // The first match in the arguments wins. As the last argument the flag has no value and is
        // passed over, so the environment variable can still apply.
        if (arguments[i] == flag && i + 1 < arguments.size())
            return arguments[i + 1].toStdString();
        if (arguments[i].startsWith(flagWithValue))
            return arguments[i].mid(flagWithValue.size()).toStdString();
    }
    const QString fromEnvironment = qEnvironmentVariable(kTrustCaEnvironment);
    // An empty variable counts as unset, whereas "--trust-ca=" returns an empty path.
    if (!fromEnvironment.isEmpty())
        return fromEnvironment.toStdString();
    return std::nullopt;
}

void TlsTrust::applyStartupOptions(const QStringList &arguments)
{
    if (const auto path = requestedCaFile(arguments))
        addExtraCaCertificate(*path);
}

QSslConfiguration TlsTrust::configuration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    std::lock_guard lock(trustMutex());
    // Setting any CA list replaces the on-demand system roots, so start from them.
    if (!extraCertificates().isEmpty())
        configuration.setCaCertificates(trustedCertificates());
    return configuration;
}

void TlsTrust::clearForTesting()
{
    std::lock_guard lock(trustMutex());
    extraCertificates().clear();
    trustedCertificates().clear();
}

} // namespace tamsel::api
