/*
 * Turns the command line into an Options value or a sentence saying what is wrong with it. Test
 * mode is read early because it picks the defaults for the bits and the block interval, which
 * their own options then override. Each number is parsed and checked against its range before
 * parsing goes on, and the first bad one ends the function. Callers therefore get either a
 * complete Options or only the message.
 */
#include "node/options.h"

#include "chain/params.h"
#include "chain/target.h"

#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>

namespace tamsel::devnet {

namespace {

// One day, 86400 seconds.
constexpr int kMaxIntervalSeconds = 24 * 60 * 60;
constexpr std::int64_t kMaxFeeRate = 10'000;

// Returns nothing for text that is not a plain decimal number, such as "-1" or "0x50", and for
// values above 65535. The range is checked before the cast, which would otherwise turn 65536 into
// port 0.
std::optional<quint16> readPort(const QString &text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

QString defaultHashLibrary()
{
#ifdef _WIN32
    const QString name = QStringLiteral("tamselyp.dll");
#else
    const QString name = QStringLiteral("libtamselyp.so");
#endif
    // Built from the program's folder, not the working directory, so the result does not depend on
    // where the devnet is started. applicationDirPath needs the QCoreApplication to exist already.
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(name);
}

} // namespace

std::variant<Options, std::string> parseOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "A local Tamsel chain with the HTTPS API server and a Stratum pool on 127.0.0.1.\n"
        "Prints one JSON line saying where it listens and which certificate to trust.");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption data("data", "Data folder: chain, certificate and key.", "dir");
    const QCommandLineOption apiPort("api-port", "HTTPS API port; 0 takes a free one (18443).", "port");
    const QCommandLineOption poolPort("pool-port", "Stratum pool port; 0 takes a free one (13333).", "port");
    const QCommandLineOption bits("bits", "Difficulty bits (1f03ffff; --test: 207fffff).", "hex");
    const QCommandLineOption difficulty("pool-difficulty", "Share difficulty for miners (from the bits).",
                                        "number");
    const QCommandLineOption interval("block-interval",
                                      "Mine after this many idle seconds (60; 0: off).",
                                      "seconds");
    const QCommandLineOption feeRate("feerate", "Fee rate suggested to wallets, sat/vB (2).", "sat");
    const QCommandLineOption hashLib("hashlib", "Hashing library (default: next to this program).", "path");
    const QCommandLineOption test("test", "Easy target, no idle blocks, /devnet control.");
    parser.addOptions({data, apiPort, poolPort, bits, difficulty, interval, feeRate, hashLib, test});
    // Does not return for --help, --version or an option it does not know: Qt prints its text and
    // exits the process. The checks below only see arguments that Qt could parse.
    parser.process(app);

    if (!parser.positionalArguments().isEmpty())
        return "Unexpected argument " + parser.positionalArguments().front().toStdString() + "; see --help.";

    Options options;
    options.testMode = parser.isSet(test);
    // Relative paths are made absolute here, against the working directory at startup.
    options.dataDir = parser.isSet(data)
        ? QDir(parser.value(data)).absolutePath()
        : QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).absoluteFilePath("tamsel-devnet");
    options.hashLibrary = parser.isSet(hashLib) ? QDir().absoluteFilePath(parser.value(hashLib)) : defaultHashLibrary();

    if (parser.isSet(apiPort)) {
        const auto port = readPort(parser.value(apiPort));
        if (!port)
            return std::string("--api-port takes a port number from 0 to 65535.");
        options.apiPort = *port;
    }
    if (parser.isSet(poolPort)) {
        const auto port = readPort(parser.value(poolPort));
        if (!port)
            return std::string("--pool-port takes a port number from 0 to 65535.");
        options.poolPort = *port;
    }

    // With --test alone the bits are kTestBits; with --test --bits 1f03ffff the explicit value
    // wins.
    options.bits = options.testMode ? kTestBits : kDefaultBits;
    if (parser.isSet(bits)) {
        const auto value = parseBits(parser.value(bits).toStdString());
        // Eight hex digits are not enough by themselves: the compact form must also decode to a
        // usable target.
        if (!value || !targetFromBits(*value))
            return std::string("--bits takes 8 hex digits of compact bits naming a target, like 1f03ffff.");
        options.bits = *value;
    }

    // When the option is absent, poolDifficulty stays 0 and the pool works out its own; an
    // explicit 0 is refused.
    if (parser.isSet(difficulty)) {
        bool ok = false;
        options.poolDifficulty = parser.value(difficulty).toDouble(&ok);
        if (!ok || !(options.poolDifficulty > 0) || options.poolDifficulty > 1e12)
            return std::string("--pool-difficulty takes a positive number.");
    }

    options.blockInterval = options.testMode ? std::chrono::seconds(0) : kDefaultBlockInterval;
    if (parser.isSet(interval)) {
        bool ok = false;
        const int seconds = parser.value(interval).toInt(&ok);
        // 0 is allowed and turns idle mining off; 86400 is the last value accepted.
        if (!ok || seconds < 0 || seconds > kMaxIntervalSeconds)
            return "--block-interval takes whole seconds from 0 to " + std::to_string(kMaxIntervalSeconds) + ".";
        options.blockInterval = std::chrono::seconds(seconds);
    }

    options.feeRate = kDefaultFeeRateSatPerVb;
    if (parser.isSet(feeRate)) {
        bool ok = false;
        options.feeRate = parser.value(feeRate).toLongLong(&ok);
        // Unlike the interval, the fee rate has no 0 setting, so the range starts at 1.
        if (!ok || options.feeRate < 1 || options.feeRate > kMaxFeeRate)
            return "--feerate takes whole sat per vbyte from 1 to " + std::to_string(kMaxFeeRate) + ".";
    }
    return options;
}

} // namespace tamsel::devnet
