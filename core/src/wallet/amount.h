// Amounts: whole base units in signed 64-bit integers, 10^8 to one coin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::wallet {

inline constexpr std::int64_t kSatPerCoin = 100'000'000;
// Largest number of whole coins a typed amount may have.
inline constexpr std::int64_t kMaxTypedCoins = 20'000'000'000;
inline constexpr std::string_view kTicker = "TMSL";

// Decimal coins without ticker and without trailing zeros: 12.5, -0.0001, 3.
std::string formatTmsl(std::int64_t amountSat);
// formatTmsl followed by " TMSL".
std::string formatSat(std::int64_t amountSat);
// A typed amount of coins ("1.5", " 2 ", "0.00000001") in base units, or none
// unless it is digits with at most eight decimals and at most 2·10^10 coins.
std::optional<std::int64_t> parseTmsl(std::string_view text);

} // namespace tamsel::wallet
