/*
 * Pins down how the text of a pool address is judged and read. poolUrlProblem gives a reason to
 * show or nothing, and safePoolEndpoint turns usable text into host and port but falls back to the
 * built-in endpoint for the rest. The port spellings they accept, such as "+3333" or "0xD05",
 * agree with what parseInteger reads.
 */
#include "mining/stratum/endpoint.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tamsel::stratum {
namespace {

constexpr const char *kShape = "a pool address looks like host:port";
constexpr const char *kPort = "the port must be between 1 and 65535";

// An empty `problem` means that the address is usable.
struct ProblemCase {
    std::string text;
    std::optional<std::string> problem;
};

// A readable test name: blanks shown as "_", long texts by their length.
void PrintTo(const ProblemCase &c, std::ostream *out)
{
    // GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of
    // ProblemCase.
    if (c.text.size() > 40) {
        *out << c.text.size() << "_characters";
        return;
    }
    std::string shown = c.text.empty() ? "empty" : c.text;
    std::replace_if(shown.begin(), shown.end(), [](char ch) { return ch == ' ' || ch == '\t'; }, '_');
    *out << shown;
}

class PoolUrlProblem : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(PoolUrlProblem, GivesTheReasonOrNone)
{
    EXPECT_EQ(poolUrlProblem(GetParam().text), GetParam().problem) << "for '" << GetParam().text << "'";
}

// Some cases fix which check comes first. The scheme is reported before the slashes in it can
// count as a path, and ":abc" is a port problem although its host is empty too, while ":3333" is
// left with the shape problem. The limits are tried on both sides: ports 65535 and 65536, lengths
// 200 and 201. "0xD05" is 3333 in hex.
INSTANTIATE_TEST_SUITE_P(
    Cases, PoolUrlProblem,
    ::testing::Values(ProblemCase{"", kShape}, ProblemCase{"   \t ", kShape},
                      ProblemCase{"stratum+tcp://poolhost:3333", "remove the http:// prefix"},
                      ProblemCase{"poolhost/3333", "a pool address has no path"},
                      ProblemCase{"poolhost", std::nullopt}, ProblemCase{"poolhost:65535", std::nullopt},
                      ProblemCase{"poolhost:0", kPort}, ProblemCase{"poolhost:65536", kPort},
                      ProblemCase{"poolhost:abc", kPort}, ProblemCase{"poolhost:", kPort},
                      ProblemCase{"poolhost:99999999999999999999", kPort},
                      ProblemCase{"poolhost:03333", std::nullopt}, ProblemCase{"poolhost: 3333", std::nullopt},
                      ProblemCase{"poolhost:0xD05", std::nullopt}, ProblemCase{"poolhost:+3333", std::nullopt},
                      ProblemCase{"poolhost:-1", kPort}, ProblemCase{":3333", kShape}, ProblemCase{":abc", kPort},
                      ProblemCase{"a:1:2", kShape}, ProblemCase{"pool..lan", kShape}, ProblemCase{".pool", kShape},
                      ProblemCase{"pool.", kShape}, ProblemCase{"pool_1", kShape}, ProblemCase{"[::1]:3333", kShape},
                      ProblemCase{"10.0.0.5:4444", std::nullopt}, ProblemCase{"-pool-.123:1", std::nullopt},
                      ProblemCase{std::string(200, 'a'), std::nullopt}, ProblemCase{std::string(201, 'a'), kShape},
                      ProblemCase{"  pool.example.org:3334  ", std::nullopt}));

TEST(SafePoolEndpoint, FallsBackToTheBuiltInEndpoint)
{
    const PoolEndpoint builtIn{"api.tamsel.org", 3333};
    EXPECT_EQ(builtInPoolEndpoint(), builtIn);
    EXPECT_EQ(builtInPoolEndpoint().label(), "api.tamsel.org:3333");
    for (const char *text : {"", "   ", "poolhost/x", "poolhost:0", "http://poolhost"})
        EXPECT_EQ(safePoolEndpoint(text), builtIn) << text;
}

TEST(SafePoolEndpoint, ReadsAUsableAddressKeepingItsCase)
{
    EXPECT_EQ(safePoolEndpoint("  PoolHost:3334  "), (PoolEndpoint{"PoolHost", 3334}));
    EXPECT_EQ(safePoolEndpoint("poolhost").label(), "poolhost:3333");
    EXPECT_EQ(safePoolEndpoint("10.0.0.5:4444"), (PoolEndpoint{"10.0.0.5", 4444}));
    // A leading zero does not mean octal: "03333" is 3333, not 1755.
    EXPECT_EQ(safePoolEndpoint("poolhost: 03333"), (PoolEndpoint{"poolhost", 3333}));
}

TEST(ParseInteger, ReadsSignDecimalAndHexWithBlanksAround)
{
    EXPECT_EQ(parseInteger(" 42 "), 42);
    EXPECT_EQ(parseInteger("+7"), 7);
    EXPECT_EQ(parseInteger("-7"), -7);
    EXPECT_EQ(parseInteger("0x1F"), 31);
    EXPECT_EQ(parseInteger("-0x10"), -16);
    EXPECT_EQ(parseInteger("9223372036854775807"), INT64_MAX);
    // The magnitude of INT64_MIN is one more than INT64_MAX, so it cannot be read as a positive
    // number and then negated.
    EXPECT_EQ(parseInteger("-9223372036854775808"), INT64_MIN);
    // The whole text has to be a number, and a value one past the maximum is refused rather than
    // wrapped.
    for (const char *bad : {"", " ", "+", "0x", "1.5", "1e3", "12a", "9223372036854775808", "0x1g", "--1"})
        EXPECT_EQ(parseInteger(bad), std::nullopt) << bad;
}

} // namespace
} // namespace tamsel::stratum
