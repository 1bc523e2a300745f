/*
 * Supplies the TLS certificate and key from a folder, generating them with OpenSSL when the stored
 * pair cannot be used. loadExisting returns nullopt for a pair it finds unusable, which sends
 * loadOrCreateIdentity on to makeSelfSigned and writeFile. Failures while making or writing a pair
 * go through fail and surface as CertificateError. The folder must already exist, since nothing
 * here creates it. A new pair replaces the old one, so clients that trusted the old certificate
 * have to add the new one.
 */
#include "https/certificate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificateExtension>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tamsel::devnet {

namespace {

constexpr int kValidityDays = 3650;
constexpr qint64 kRenewBeforeSeconds = 30LL * 24 * 60 * 60;
constexpr long kBackdateSeconds = 60 * 60; // tolerate a client clock a little behind
// An ASN.1 INTEGER is signed, so a serial of at most 127 bits fits in 16 bytes without an extra
// leading zero byte.
constexpr int kSerialBits = 127;
constexpr const char *kCommonName = "Tamsel devnet local CA";
constexpr const char *kOrganization = "Tamsel devnet";

// Lets unique_ptr release each OpenSSL object with its own free function, also when fail throws
// halfway through.
template <typename T, void (*Free)(T *)>
struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

[[noreturn]] void fail(const std::string &what)
{
    throw CertificateError("The devnet's TLS certificate could not be made: " + what + ".");
}

QByteArray bioContents(BIO *bio)
{
    // The pointer leads into the BIO's own buffer. QByteArray copies the bytes, so the result
    // outlives the BIO.
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

void addExtension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are the same certificate because it signs itself. The key identifiers are
    // computed from it, so its public key must be set before they are added.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    if (!ext || X509_add_ext(cert, ext.get(), -1) != 1)
        fail(std::string("cannot add the extension ") + OBJ_nid2sn(nid));
}

struct PemPair {
    QByteArray certificate;
    QByteArray key;
};

PemPair makeSelfSigned()
{
    PKeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        fail("no EC key");
    X509Ptr cert(X509_new());
    if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1)
        fail("no certificate object");

    BnPtr serial(BN_new());
    if (!serial || BN_rand(serial.get(), kSerialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1
        || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
        fail("no serial number");
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kBackdateSeconds)
        || !X509_time_adj_ex(X509_getm_notAfter(cert.get()), kValidityDays, 0, nullptr))
        fail("no validity period");

    // This name belongs to the certificate and is edited in place, so it is not freed here. It is
    // set as the issuer as well, as a self-signed certificate requires.
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(kOrganization), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(kCommonName), -1, -1, 0);
    if (X509_set_issuer_name(cert.get(), name) != 1 || X509_set_pubkey(cert.get(), key.get()) != 1)
        fail("no names");

    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign,cRLSign");
    addExtension(cert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(cert.get(), NID_subject_key_identifier, "hash");
    // Takes its value from the subject key identifier, so that extension has to be in place first.
    addExtension(cert.get(), NID_authority_key_identifier, "keyid:always");

    // The signature covers the fields and extensions set above, so a change after this step would
    // make it invalid.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        fail("signing failed");

    BioPtr certBio(BIO_new(BIO_s_mem()));
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    // No cipher is passed, so the key's PEM is unencrypted and loads again without a passphrase;
    // the permissions given to writeFile limit who can read it.
    if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert.get()) != 1
        || PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        fail("cannot write PEM");
    return {bioContents(certBio.get()), bioContents(keyBio.get())};
}

// Whether the private key is the one the certificate names.
bool keyMatches(const QByteArray &certPem, const QByteArray &keyPem)
{
    BioPtr certBio(BIO_new_mem_buf(certPem.constData(), static_cast<int>(certPem.size())));
    BioPtr keyBio(BIO_new_mem_buf(keyPem.constData(), static_cast<int>(keyPem.size())));
    if (!certBio || !keyBio)
        return false;
    X509Ptr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    PKeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    return cert && key && X509_check_private_key(cert.get(), key.get()) == 1;
}

// Writes the file under a temporary name with the given permissions from its
// creation on, then puts it in place.
void writeFile(const QString &path, const QByteArray &data, QFileDevice::Permissions permissions)
{
    const QString temporary = path + ".tmp";
    // NewOnly refuses an existing file, so a leftover from an interrupted run has to go first.
    QFile::remove(temporary);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions)
        || file.write(data) != data.size() || !file.flush())
        fail("cannot write " + temporary.toStdString() + ": " + file.errorString().toStdString());
    file.close();
    // QFile::rename does not overwrite, so the old file is removed first. A stop between the two
    // steps leaves no file at this path, and the next start makes a new pair.
    QFile::remove(path);
    if (!QFile::rename(temporary, path))
        fail("cannot put " + path.toStdString() + " in place");
}

std::optional<ServerIdentity> loadExisting(const QString &certPath, const QString &keyPath)
{
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray certPem = certFile.readAll();
    const QByteArray keyPem = keyFile.readAll();
    const QList<QSslCertificate> certs = QSslCertificate::fromData(certPem, QSsl::Pem);
    if (certs.size() != 1 || !keyMatches(certPem, keyPem))
        return std::nullopt;
    const QSslCertificate &cert = certs.front();
    // The pair is replaced ahead of its expiry: with 20 days left a new one is made, with 40 days
    // left it is kept.
    if (cert.expiryDate() < QDateTime::currentDateTimeUtc().addSecs(kRenewBeforeSeconds))
        return std::nullopt;
    // Clients compare the host they connect to with these names. They are the two that
    // makeSelfSigned writes, and both lists must change together, or each start would make a new
    // pair.
    const auto names = cert.subjectAlternativeNames();
    if (!names.contains(QSsl::IpAddressEntry, QStringLiteral("127.0.0.1"))
        || !names.contains(QSsl::DnsEntry, QStringLiteral("localhost")))
        return std::nullopt;
    QSslKey key(keyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        return std::nullopt;
    // The key stays readable by its owner only, even if someone loosened it.
    QFile::setPermissions(keyPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return ServerIdentity{cert, key, certPath, false};
}

} // namespace

ServerIdentity loadOrCreateIdentity(const QString &folder)
{
    const QString certPath = QDir(folder).absoluteFilePath(kCertificateFileName);
    const QString keyPath = QDir(folder).absoluteFilePath(kKeyFileName);
    if (auto existing = loadExisting(certPath, keyPath))
        return *existing;

    const PemPair pem = makeSelfSigned();
    // If the program stops after the key is written but before the certificate is, the new key and
    // an old certificate fail keyMatches, and the next start makes a new pair.
    writeFile(keyPath, pem.key, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    writeFile(certPath, pem.certificate,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QList<QSslCertificate> certs = QSslCertificate::fromData(pem.certificate, QSsl::Pem);
    QSslKey key(pem.key, QSsl::Ec, QSsl::Pem);
    if (certs.size() != 1 || key.isNull())
        fail("Qt cannot read the new certificate");
    return ServerIdentity{certs.front(), key, certPath, true};
}

} // namespace tamsel::devnet
