/*
 * Converts between base units in 64-bit integers and decimal coin text, using integer arithmetic
 * only, so no amount is rounded. Formatting splits the magnitude into whole coins and an
 * eight-digit fraction; parsing validates the text first and then rebuilds the same two parts.
 */
#include "wallet/amount.h"

#include "wallet/text.h"

#include <charconv>

namespace tamsel::wallet {

namespace {

constexpr std::size_t kDecimals = 8;

bool allDigits(std::string_view text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

std::string formatTmsl(std::int64_t amountSat)
{
    // The magnitude is taken unsigned so that the most negative value works too.
    const bool negative = amountSat < 0;
    const std::uint64_t magnitude =
        negative ? std::uint64_t(0) - static_cast<std::uint64_t>(amountSat) : static_cast<std::uint64_t>(amountSat);
    const std::uint64_t whole = magnitude / kSatPerCoin;
    std::string fraction = std::to_string(magnitude % kSatPerCoin);
    // The remainder loses its leading zeros as a number: -10000 gives "10000", padded to
    // "00010000", trimmed to "0001" and shown as "-0.0001".
    fraction.insert(0, kDecimals - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();

    std::string out = negative ? "-" : "";
    out += std::to_string(whole);
    if (!fraction.empty())
        out += "." + fraction;
    return out;
}

std::string formatSat(std::int64_t amountSat)
{
    return formatTmsl(amountSat) + " " + std::string(kTicker);
}

std::optional<std::int64_t> parseTmsl(std::string_view text)
{
    text = trimWhitespace(text);
    const std::size_t point = text.find('.');
    const std::string_view wholeText = text.substr(0, point);
    const std::string_view fractionText =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Requiring digits also refuses signs, which from_chars would otherwise accept as a minus;
    // ".5" fails on its empty whole part.
    if (wholeText.empty() || !allDigits(wholeText))
        return std::nullopt;
    // A point must be followed by one to eight digits, so "5." is refused.
    if (point != std::string_view::npos
        && (fractionText.empty() || fractionText.size() > kDecimals || !allDigits(fractionText)))
        return std::nullopt;

    std::int64_t whole = 0;
    const auto [end, ec] = std::from_chars(wholeText.data(), wholeText.data() + wholeText.size(), whole);
    // The cap keeps the multiplication below at 2·10^18 or less, well inside the signed 64-bit
    // range.
    if (ec != std::errc() || end != wholeText.data() + wholeText.size() || whole > kMaxTypedCoins)
        return std::nullopt;

    std::int64_t fraction = 0;
    // Missing decimals count as zeros: "1.5" gives a fraction of 50000000 and a result of
    // 150000000.
    for (std::size_t i = 0; i < kDecimals; ++i)
        fraction = fraction * 10 + (i < fractionText.size() ? fractionText[i] - '0' : 0);
    return whole * kSatPerCoin + fraction;
}

} // namespace tamsel::wallet
