// Certificates made on the fly for TLS tests: a certificate authority and a
// server certificate it signs for 127.0.0.1 and localhost. The CA is written to
// a PEM file so that a test can trust it explicitly, as the devnet's is.
#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace tamsel::testing {

class TestCertificates {
public:
    // Makes a fresh CA and server certificate; `name` tells them apart in their subjects.
    explicit TestCertificates(const std::string &name = "Tamsel Test");

    const QSslCertificate &caCertificate() const { return _ca; }
    const QSslCertificate &serverCertificate() const { return _server; }
    const QSslKey &serverKey() const { return _serverKey; }
    // The CA certificate as a PEM file that lives as long as this object.
    const std::string &caFile() const { return _caFile; }

private:
    QSslCertificate _ca;
    QSslCertificate _server;
    QSslKey _serverKey;
    std::unique_ptr<QTemporaryDir> _dir;
    std::string _caFile;
};

} // namespace tamsel::testing
