/*
 * Parses the command line and two environment variables into AppOptions, and derives the wallet
 * folder, preference file and instance key from them. Paths are made absolute and clean as they
 * are read, so the resolvers and the key work on one spelling. An explicit path wins over the
 * profile folder, and the profile over the defaults, which show up here as an empty optional.
 */
#include "app/options.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace tamsel::app {

namespace {

constexpr char kInstanceBase[] = "tamsel-pc.instance";
constexpr int kInstanceSuffixChars = 16;

// Relative paths are resolved against the current directory at parse time. The cleaning is
// textual: "a/../b" and "b" become equal, but symbolic links are not followed.
QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The command line wins over the environment, and an empty variable counts as unset.
std::optional<QString> optionOrEnv(const QCommandLineParser &parser, const QCommandLineOption &option,
                                   const char *env)
{
    if (parser.isSet(option))
        return absoluteClean(parser.value(option));
    const QString value = qEnvironmentVariable(env);
    if (!value.isEmpty())
        return absoluteClean(value);
    return std::nullopt;
}

std::optional<QString> option(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    if (!parser.isSet(option))
        return std::nullopt;
    return absoluteClean(parser.value(option));
}

} // namespace

std::optional<QString> AppOptions::resolvedWalletDir() const
{
    if (walletDir)
        return walletDir;
    // With profileDir "/p" the result is "/p/" followed by kProfileWalletDir, unless walletDir was
    // given.
    if (profileDir)
        return *profileDir + QLatin1Char('/') + QLatin1String(kProfileWalletDir);
    return std::nullopt;
}

std::optional<QString> AppOptions::resolvedPrefsFile() const
{
    if (prefsFile)
        return prefsFile;
    if (profileDir)
        return *profileDir + QLatin1Char('/') + QLatin1String(kProfilePrefsFile);
    return std::nullopt;
}

QString AppOptions::instanceKey() const
{
    QString key = QString::fromLatin1(kInstanceBase);
    // A copy on its own files does not stand in the way of the user's own copy.
    const std::optional<QString> wallet = resolvedWalletDir();
    const std::optional<QString> prefs = resolvedPrefsFile();
    // Copies without paths of their own share the plain base key; a copy with either path gets a
    // suffix.
    if (wallet || prefs) {
        // The newline keeps the two positions apart: only a wallet folder "/a" gives "/a\n", only
        // a preference file "/a" gives "\n/a", so their keys differ.
        const QString material = wallet.value_or(QString()) + QLatin1Char('\n') + prefs.value_or(QString());
        const QByteArray digest = QCryptographicHash::hash(material.toUtf8(), QCryptographicHash::Sha256);
        // The first 16 hex digits are 64 bits of the digest. They keep the key short at 18 + 1 +
        // 16 = 35 characters, whatever the path lengths.
        key += QLatin1Char('.') + QString::fromLatin1(digest.toHex().left(kInstanceSuffixChars));
    }
    return key;
}

std::variant<AppOptions, OptionsError, HelpRequested> parseAppOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tamsel PC: wallet and miner."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption profile(
        QStringLiteral("profile"),
        QStringLiteral("Keep the wallet and the preferences in DIR instead of the user's profile "
                       "(also TAMSEL_PC_PROFILE)."),
        QStringLiteral("DIR"));
    const QCommandLineOption walletDir(QStringLiteral("wallet-dir"),
                                       QStringLiteral("Keep the wallet file in DIR."), QStringLiteral("DIR"));
    const QCommandLineOption legacyDir(QStringLiteral("legacy-wallet-dir"),
                                       QStringLiteral("Look for a wallet of the older layout in DIR."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption prefs(QStringLiteral("prefs"), QStringLiteral("Keep the preferences in FILE."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption caCert(
        QStringLiteral("trust-ca"),
        QStringLiteral("Also trust the CA certificate in FILE (PEM) for the API server, for development "
                       "servers (also TAMSEL_EXTRA_CA_FILE)."),
        QStringLiteral("FILE"));
    parser.addOptions({help, profile, walletDir, legacyDir, prefs, caCert});

    QStringList withProgram = arguments;
    // QCommandLineParser skips the first entry as the program name, so the arguments must come
    // without one; otherwise the first real option would be lost.
    withProgram.prepend(QStringLiteral("tamsel-pc"));
    // parse() reports a failure to the caller, whereas process() would print it and end the
    // program.
    if (!parser.parse(withProgram))
        return OptionsError{parser.errorText() + QLatin1Char('.')};
    // Help is looked at after parse errors but before stray arguments: "--help extra" shows the
    // help, while "--help --bogus" gives an error.
    if (parser.isSet(help))
        return HelpRequested{parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("tamsel-pc"))};
    if (!parser.positionalArguments().isEmpty())
        return OptionsError{QStringLiteral("Unexpected argument \"%1\".").arg(parser.positionalArguments().first())};

    AppOptions options;
    // Only the profile folder and the CA file can also come from the environment; the other paths
    // need their option.
    options.profileDir = optionOrEnv(parser, profile, kProfileEnv);
    options.walletDir = option(parser, walletDir);
    options.legacyWalletDir = option(parser, legacyDir);
    options.prefsFile = option(parser, prefs);
    options.caCertFile = optionOrEnv(parser, caCert, kCaCertEnv);
    return options;
}

} // namespace tamsel::app
