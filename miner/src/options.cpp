/*
 * Turns the command line and an optional status interval into MinerOptions, or throws OptionError
 * with a message for the user. parseOptions() lets QCommandLineParser split the arguments, then
 * checks them itself, and an option that is not given keeps the default from MinerOptions.
 * helpText() is written by hand beside it, so a new option or a changed limit has to be entered in
 * both.
 */
#include "options.h"

#include "api/api_base.h"
#include "mining/stratum/endpoint.h"
#include "safe_text.h"
#include "wallet/bech32.h"

#include <QCommandLineParser>

#include <charconv>

namespace tamsel::miner {

namespace {

// Longest status interval accepted from the environment: an hour.
constexpr std::int64_t kMaxStatusIntervalMs = 3'600'000;

// Descriptions stay empty because helpText() supplies the help. The last argument of the options
// below names a value, which is what makes them take one; help has none and is a plain flag.
const QCommandLineOption kHelp(QStringList{"h", "help"});
const QCommandLineOption kAddress("address", "", "address");
const QCommandLineOption kTarget("target", "", "target");
const QCommandLineOption kPool("pool", "", "pool");
const QCommandLineOption kPoolPassword("pool-password", "", "password");
const QCommandLineOption kServer("server", "", "server");
const QCommandLineOption kCpu("cpu", "", "percent");
const QCommandLineOption kTrustCa("trust-ca", "", "file");

// The whole text must be the number: "50" gives 50, while "50%", "5.5", "+50", " 50" and an empty
// text give nothing, as does a number too large for 64 bits. A minus sign is accepted, so callers
// check the range.
std::optional<std::int64_t> wholeNumber(const std::string &text)
{
    std::int64_t value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || text.empty())
        return std::nullopt;
    return value;
}

// Call only after isSet(): constFirst() needs a non-empty list. A repeated option is refused, so
// that neither of two values is silently dropped.
std::string single(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    const QStringList values = parser.values(option);
    if (values.size() > 1)
        throw OptionError("--" + option.names().constLast().toStdString() + " is given more than once.");
    return values.constFirst().toStdString();
}

// The match is exact, so "Pool" or an empty name is refused.
mining::MiningTarget targetNamed(const std::string &name)
{
    if (name == "auto")
        return mining::MiningTarget::automatic;
    if (name == "pool")
        return mining::MiningTarget::pool;
    if (name == "direct")
        return mining::MiningTarget::direct;
    throw OptionError("--target must be auto, pool or direct.");
}

} // namespace

MinerOptions parseOptions(const QStringList &arguments, const std::optional<std::string> &statusIntervalText)
{
    QCommandLineParser parser;
    // Without this, Qt reads a single dash as a cluster of one-letter options; with it, "-cpu 50"
    // means the same as "--cpu 50".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({kHelp, kAddress, kTarget, kPool, kPoolPassword, kServer, kCpu, kTrustCa});
    // parse() reports errors back, where process() would print them and exit the program. Qt takes
    // the first list entry for the program name, hence the one put in front.
    if (!parser.parse(QStringList{"tamsel-miner"} + arguments))
        throw OptionError(cleanLine(parser.errorText().toStdString()) + " See tamsel-miner --help.");

    MinerOptions options;
    // Help comes before the other checks, so it works without --address; an unknown option has
    // already failed above.
    if (parser.isSet(kHelp)) {
        options.help = true;
        return options;
    }
    if (!parser.positionalArguments().isEmpty())
        throw OptionError("Unexpected argument \"" + cleanLine(parser.positionalArguments().constFirst().toStdString()) +
                          "\". See tamsel-miner --help.");

    if (!parser.isSet(kAddress))
        throw OptionError("--address is required: the wallet address (snk1…) that the mined coins are paid to.");
    options.address = single(parser, kAddress);
    // The decoded result serves only as a check; the address is kept as typed.
    if (!wallet::segwitDecode(wallet::kAddressPrefix, options.address))
        throw OptionError("\"" + cleanLine(options.address) + "\" is not a valid snk1 wallet address.");

    if (parser.isSet(kTarget))
        options.target = targetNamed(single(parser, kTarget));

    if (parser.isSet(kPool)) {
        const std::string pool = single(parser, kPool);
        if (const auto problem = stratum::poolUrlProblem(pool))
            throw OptionError("--pool: " + *problem + ".");
        options.pool = std::string(stratum::trimmed(pool));
    }

    if (parser.isSet(kPoolPassword))
        options.poolPassword = single(parser, kPoolPassword);

    if (parser.isSet(kServer)) {
        const std::string server = single(parser, kServer);
        if (const auto problem = api::apiBaseProblem(server))
            throw OptionError("--server: " + *problem);
        options.server = api::normalizeApiBase(server);
    }

    if (parser.isSet(kCpu)) {
        const auto percent = wholeNumber(single(parser, kCpu));
        // The range is tested on the 64-bit value, before the cast to int. 4294967346, which is
        // 2^32 + 50, is therefore refused instead of shrinking to 50. The message spells the
        // limits out and must change with the constants.
        if (!percent || *percent < kMinCpuOption || *percent > kMaxCpuOption)
            throw OptionError("--cpu must be a whole number from 10 to 100.");
        options.cpuPercent = static_cast<int>(*percent);
    }

    // Only a repeated option is refused here; the file is not opened.
    if (parser.isSet(kTrustCa))
        options.trustCa = single(parser, kTrustCa);

    if (statusIntervalText) {
        const auto ms = wholeNumber(*statusIntervalText);
        // Zero is refused because a QTimer with a zero interval fires on every pass of the event
        // loop. 3600000 is the largest value accepted.
        if (!ms || *ms < 1 || *ms > kMaxStatusIntervalMs)
            throw OptionError(std::string(kStatusIntervalEnvironment) + " must be a whole number of milliseconds from 1 to 3600000.");
        options.statusInterval = std::chrono::milliseconds(*ms);
    }
    return options;
}

// The default pool and server are read from the built-in values, so they follow a change there;
// the other defaults and limits are fixed text.
std::string helpText()
{
    const std::string pool = stratum::builtInPoolEndpoint().label();
    const std::string server = api::kBuiltInApiBase;
    return "Usage: tamsel-miner --address snk1... [options]\n"
           "Mines Tamsel to a wallet address without a window, on a Stratum pool or through the API server.\n"
           "\n"
           "  --address ADDRESS   wallet address (snk1...) that every mined block pays; required\n"
           "  --target TARGET     auto (the pool, or the API server when the pool cannot start), pool or direct; default auto\n"
           "  --pool HOST:PORT    Stratum pool to mine on; default " + pool + "\n"
           "  --pool-password PW  password the pool asks for, if it uses any; default x\n"
           "  --server URL        API server for mining direct (https://...); default " + server + "\n"
           "  --cpu PERCENT       share of the processor to use, 10 to 100; default 50\n"
           "  --trust-ca FILE     also trust this PEM CA certificate for the API server (a development chain)\n"
           "  -h, --help          show this help and exit\n"
           "\n"
           "Prints a status line every 10 seconds and a line for every block found; Ctrl-C stops mining and exits.\n"
           "Exit codes: 0 stopped on request, 1 mining could not start or stopped on a failure, 2 bad command line.\n";
}

} // namespace tamsel::miner
