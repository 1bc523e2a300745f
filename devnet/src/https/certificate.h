// The devnet's own TLS identity: a self-signed CA certificate for 127.0.0.1
// and localhost and its private key, made on first start and kept in the data
// folder so that a client trusts it once.
#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <stdexcept>

namespace tamsel::devnet {

class CertificateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ServerIdentity {
    QSslCertificate certificate;
    QSslKey key;
    QString certificatePath; // the file a client adds to its trusted certificates
    bool created = false;    // made on this start
};

// Loads the certificate and key from `folder`, or makes new ones when they are
// missing, unreadable, do not belong together or expire within a month.
// CertificateError when they can be neither read nor made.
ServerIdentity loadOrCreateIdentity(const QString &folder);

inline constexpr const char *kCertificateFileName = "devnet-ca.pem";
inline constexpr const char *kKeyFileName = "devnet-key.pem";

} // namespace tamsel::devnet
