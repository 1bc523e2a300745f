/*
 * Pins the conversion between integer sat amounts and decimal TMSL text, where one TMSL is
 * 100000000 sat. It covers plain and suffixed formatting, strict parsing and the round trip
 * between the two.
 */
#include "wallet/amount.h"

#include <gtest/gtest.h>

#include <limits>

namespace tamsel::wallet {
namespace {

TEST(Amount, FormatTmsl)
{
    // The last row matters because the 64-bit minimum has no positive counterpart, so a formatter
    // that merely negated its input would overflow there.
    const std::pair<std::int64_t, const char *> cases[] = {
        {0, "0"},
        {1, "0.00000001"},
        {100'000'000, "1"},
        {123'450'000, "1.2345"},
        {-150'000'000, "-1.5"},
        {-10'000, "-0.0001"},
        {1'250'000'000, "12.5"},
        {std::numeric_limits<std::int64_t>::max(), "92233720368.54775807"},
        {std::numeric_limits<std::int64_t>::min(), "-92233720368.54775808"},
    };
    for (const auto &[sat, text] : cases)
        EXPECT_EQ(formatTmsl(sat), text) << sat;
}

TEST(Amount, FormatSat)
{
    EXPECT_EQ(formatSat(150'000'000), "1.5 TMSL");
    EXPECT_EQ(formatSat(0), "0 TMSL");
    EXPECT_EQ(formatSat(1), "0.00000001 TMSL");
}

TEST(Amount, ParseTmsl)
{
    // The largest whole part accepted is 20000000000. With all eight decimals set it gives
    // 2000000000099999999, well inside 64 bits. Outer whitespace and leading zeros pass, while a
    // ninth decimal is refused, not rounded.
    const std::pair<const char *, std::optional<std::int64_t>> cases[] = {
        {"1.5", 150'000'000},
        {" 2 ", 200'000'000},
        {"\t2\n", 200'000'000},
        {"0.00000001", 1},
        {"007", 700'000'000},
        {"0", 0},
        {"0.0", 0},
        {"20000000000", 2'000'000'000'000'000'000},
        {"20000000000.99999999", 2'000'000'000'099'999'999},
        {"20000000001", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1.", std::nullopt},
        {".5", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1,5", std::nullopt},
        {"1e3", std::nullopt},
        {"0.000000001", std::nullopt},
        {"1 000", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1_000", std::nullopt},
        {"\xD9\xA1", std::nullopt}, // ARABIC-INDIC DIGIT ONE
    };
    for (const auto &[text, sat] : cases)
        EXPECT_EQ(parseTmsl(text), sat) << '"' << text << '"';
}

TEST(Amount, FormatUndoesParse)
{
    // Only canonical spellings belong here: 007 parses too, but would come back as 7.
    for (const char *text : {"0", "1", "1.5", "0.00000001", "12.345", "20000000000", "19999999999.99999999"})
        EXPECT_EQ(formatTmsl(*parseTmsl(text)), text);
}

} // namespace
} // namespace tamsel::wallet
