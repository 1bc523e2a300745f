/*
 * Calls parseOptions directly with argument lists, so the command line rules are checked without
 * starting a process. The tests go through parse(), which leaves the status interval unset unless
 * a test passes one. Accepted input is compared field by field after normalization, and refused
 * input by the exact text of the exception.
 */
#include "options.h"

#include <gtest/gtest.h>

using namespace tamsel::miner;
using tamsel::mining::MiningTarget;

namespace {

// Accepted as valid, so a refusal case that uses it fails for its other argument.
const QString kAddress = "snk1qzyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg35hcgqj";

// The interval comes in as text, as it would from the environment; nullopt stands for a variable
// that is not set.
MinerOptions parse(QStringList arguments, std::optional<std::string> interval = std::nullopt)
{
    return parseOptions(arguments, interval);
}

TEST(MinerOptions, DefaultsNeedOnlyTheAddress)
{
    const MinerOptions options = parse({"--address", kAddress});
    EXPECT_FALSE(options.help);
    EXPECT_EQ(options.address, kAddress.toStdString());
    EXPECT_EQ(options.target, MiningTarget::automatic);
    EXPECT_EQ(options.pool, std::nullopt);
    EXPECT_EQ(options.server, std::nullopt);
    // Written as a number rather than as the constant, so a changed default shows up here.
    EXPECT_EQ(options.cpuPercent, 50);
    EXPECT_EQ(options.statusInterval, kStatusInterval);
}

TEST(MinerOptions, EveryOptionIsReadAndNormalized)
{
    // --address takes its value after an equals sign and the others as the next argument, so both
    // forms are covered. The pool loses the blanks around it and the server its final slash.
    const MinerOptions options = parse({"--address=" + kAddress, "--target", "pool", "--pool", " 10.0.0.5:4444 ",
                                        "--server", "https://example.org/", "--cpu", "100", "--trust-ca", "ca.pem",
                                        "--pool-password", "d=512"},
                                       "250");
    EXPECT_EQ(options.target, MiningTarget::pool);
    EXPECT_EQ(options.pool, "10.0.0.5:4444");
    EXPECT_EQ(options.server, "https://example.org");
    EXPECT_EQ(options.cpuPercent, 100);
    EXPECT_EQ(options.trustCa, "ca.pem");
    // The value has an equals sign of its own and must arrive whole.
    EXPECT_EQ(options.poolPassword, "d=512");
    EXPECT_EQ(options.statusInterval, std::chrono::milliseconds(250));
}

TEST(MinerOptions, HelpNeedsNothingElse)
{
    EXPECT_TRUE(parse({"--help"}).help);
    // There is no address and 7 is below the minimum of 10, yet nothing is thrown: help comes
    // before the other checks.
    EXPECT_TRUE(parse({"-h", "--cpu", "7"}).help);
    EXPECT_NE(helpText().find("--trust-ca"), std::string::npos);
}

TEST(MinerOptions, BadCommandLinesAreRefusedWithOneSentence)
{
    // Each case pairs a command line with its full message, so a reworded message has to be
    // changed here too. The escape byte in the third case must come back as a blank, which keeps
    // control characters off the terminal. "Pool" shows that target names are case-sensitive, and
    // "50%" that a number followed by other characters is refused rather than cut to 50.
    const std::vector<std::pair<QStringList, std::string>> cases = {
        {{}, "--address is required: the wallet address (snk1…) that the mined coins are paid to."},
        {{"--address", "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"}, "\"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4\" is not a valid snk1 wallet address."},
        {{"--address", "snk1\x1b[31mred"}, "\"snk1 [31mred\" is not a valid snk1 wallet address."},
        {{"--address", kAddress, "--address", kAddress}, "--address is given more than once."},
        {{"--address", kAddress, "--target", "Pool"}, "--target must be auto, pool or direct."},
        {{"--address", kAddress, "--pool", "stratum+tcp://pool:3333"}, "--pool: remove the http:// prefix."},
        {{"--address", kAddress, "--pool", "pool:0"}, "--pool: the port must be between 1 and 65535."},
        {{"--address", kAddress, "--server", "http://example.org"},
         "--server: Plain http would send your address across the network in the clear. Use https (http is allowed "
         "for .onion hosts only)."},
        {{"--address", kAddress, "--cpu", "5"}, "--cpu must be a whole number from 10 to 100."},
        {{"--address", kAddress, "--cpu", "50%"}, "--cpu must be a whole number from 10 to 100."},
        {{"--address", kAddress, "--cpu"}, "Missing value after '--cpu'. See tamsel-miner --help."},
        {{"--address", kAddress, "--threads", "4"}, "Unknown option 'threads'. See tamsel-miner --help."},
        {{"--address", kAddress, "extra"}, "Unexpected argument \"extra\". See tamsel-miner --help."},
    };
    for (const auto &[arguments, message] : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        try {
            parse(arguments);
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const OptionError &error) {
            // Compares the text, not pointers, because message is a std::string.
            EXPECT_EQ(error.what(), message);
        }
    }
}

TEST(MinerOptions, StatusIntervalFromTheEnvironmentIsChecked)
{
    // Zero and a word are refused, while 1 is the smallest whole number that passes.
    EXPECT_THROW(parse({"--address", kAddress}, "0"), OptionError);
    EXPECT_THROW(parse({"--address", kAddress}, "soon"), OptionError);
    EXPECT_EQ(parse({"--address", kAddress}, "1").statusInterval, std::chrono::milliseconds(1));
}

} // namespace
