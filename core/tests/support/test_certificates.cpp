/*
 * Makes a throwaway certificate authority and a server certificate signed by it, for TLS tests on
 * the local machine. OpenSSL builds and signs both, PEM text in memory carries them over to Qt's
 * types, and the authority's certificate is also written to a temporary file for clients that need
 * a path. The authority must come first, since the server certificate takes its issuer name, key
 * identifier and signature from it. Failed checks throw.
 */
#include "test_certificates.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace tamsel::testing {

namespace {

constexpr long kValidSeconds = 24L * 60 * 60;
// Starting an hour in the past keeps a small clock difference from making a new certificate not
// yet valid.
constexpr long kBackdateSeconds = 60L * 60;

// The free function is part of the type, so the deleter holds no state and each OpenSSL type gets
// its own matching release call.
template <typename T, void (*Free)(T *)>
struct Freer {
    void operator()(T *p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("making a test certificate failed: ") + what);
}

KeyPtr makeKey()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    return key;
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context supplies the certificates whose keys the values "hash" and "keyid" refer to.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    // X509_add_ext stores a copy, so the original is still owned here.
    X509_EXTENSION_free(extension);
}

CertPtr makeCertificate(EVP_PKEY *key, const std::string &commonName, X509 *issuer, EVP_PKEY *issuerKey,
                        long serial, bool isCa)
{
    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate");
    // The field counts from zero: 2 means version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kBackdateSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidSeconds);
    // The key must be set before the extensions, because the subject key identifier is a hash of
    // it.
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(commonName.c_str()), -1, -1, 0);
    // Without an issuer the certificate signs itself. Its subject is already filled in here, so
    // the issuer name copied next is not empty.
    X509 *const signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (isCa) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // This identifier is what "keyid" copies into certificates issued by this authority.
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        // Clients compare the host they connect to with these names, so both the loopback address
        // and localhost are listed.
        addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers all the fields above. X509_sign returns the
    // signature's size, or 0 on failure.
    check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signature");
    return cert;
}

QByteArray readBio(BIO *bio)
{
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The pointer refers to memory inside the BIO, so the bytes are copied before the caller frees
    // it.
    return QByteArray(data, static_cast<qsizetype>(length));
}

QSslCertificate toQt(X509 *cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM");
    return QSslCertificate(readBio(bio.get()), QSsl::Pem);
}

QSslKey toQt(EVP_PKEY *key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is written unencrypted and Qt can read it without a
    // passphrase.
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    return QSslKey(readBio(bio.get()), QSsl::Ec, QSsl::Pem);
}

} // namespace

TestCertificates::TestCertificates(const std::string &name)
{
    const KeyPtr caKey = makeKey();
    const CertPtr ca = makeCertificate(caKey.get(), name + " CA", nullptr, nullptr, 1, true);
    const KeyPtr serverKey = makeKey();
    // The serial differs from the authority's 1, as one issuer must not use a serial twice.
    const CertPtr server = makeCertificate(serverKey.get(), name + " server", ca.get(), caKey.get(), 2, false);

    _ca = toQt(ca.get());
    _server = toQt(server.get());
    _serverKey = toQt(serverKey.get());
    // Qt reports unreadable PEM through a null object and not an exception, so it is tested here.
    check(!_ca.isNull() && !_server.isNull() && !_serverKey.isNull(), "conversion");

    // The folder is a member, so the file lasts as long as this object and is removed with it.
    _dir = std::make_unique<QTemporaryDir>();
    check(_dir->isValid(), "temporary folder");
    const QString path = _dir->filePath(QStringLiteral("ca.pem"));
    QFile file(path);
    // The file is closed when the constructor ends, which flushes it before a client can be given
    // the path.
    check(file.open(QIODevice::WriteOnly) && file.write(_ca.toPem()) > 0, "CA file");
    _caFile = path.toStdString();
}

} // namespace tamsel::testing
