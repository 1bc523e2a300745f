// Turning texts from outside the application (server and pool messages,
// engine and platform errors, addresses saved earlier) into one short plain
// line fit for the screen; plausibility of block times; trust in a balance
// report.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace tamsel::api {
struct BalanceInfo;
}

namespace tamsel::ui {

// Longest result of displaySafe in UTF-16 code units, before the ellipsis.
inline constexpr qsizetype kDisplaySafeMaxUnits = 200;

// Invisible and direction-changing characters are dropped, control characters
// become blanks, local file paths become "(file path)", whitespace is folded,
// and the result is cut to 200 UTF-16 code units plus "…". No text or nothing
// left gives "no details".
QString displaySafe(const std::optional<QString> &text);

// The same for UTF-8 text from core code; malformed bytes are replaced.
QString displaySafeUtf8(const std::optional<std::string> &text);

// The block time as formatBlockTimeUtc writes it, or "—" when it is missing or
// outside 1 .. 4102444799 (the end of 2099).
QString safeBlockTimeUtc(std::optional<std::int64_t> seconds);

// The first reason a balance report cannot be trusted, or none.
std::optional<QString> balanceProblem(const api::BalanceInfo &report);

} // namespace tamsel::ui
