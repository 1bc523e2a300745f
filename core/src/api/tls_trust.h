// Which certificate authorities the API client trusts: the operating system's
// store, plus, only when a developer or a test asks for it, one extra CA
// certificate (the devnet's own). Certificate checks are never turned off.
#pragma once

#include <QSslConfiguration>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string>

namespace tamsel::api {

// The command-line flag and the environment variable that name the extra CA file.
inline constexpr const char *kTrustCaFlag = "--trust-ca";
inline constexpr const char *kTrustCaEnvironment = "TAMSEL_EXTRA_CA_FILE";

// The extra CA file could not be used.
class TlsTrustError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TlsTrust {
public:
    // Trusts the one PEM certificate in `path` in addition to the system store,
    // for the rest of the process; a file of several certificates is refused.
    // Adding the same certificate twice is harmless.
    static void addExtraCaCertificate(const std::string &path);

    // The CA file the program was asked to trust: "--trust-ca FILE" or
    // "--trust-ca=FILE" among `arguments`, else TAMSEL_EXTRA_CA_FILE, else none.
    static std::optional<std::string> requestedCaFile(const QStringList &arguments);

    // Applies requestedCaFile(arguments), if any. Raises TlsTrustError when it cannot be read.
    static void applyStartupOptions(const QStringList &arguments);

    // The TLS settings for one request: system roots, plus the extra CA when one was added.
    static QSslConfiguration configuration();

    // Forgets the extra certificates (tests only).
    static void clearForTesting();
};

} // namespace tamsel::api
