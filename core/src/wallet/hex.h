// Reading hexadecimal text: digits 0-9, a-f and A-F.
#pragma once

#include "wallet/bytes.h"

#include <optional>
#include <string_view>

namespace tamsel::wallet {

// The value of one hex digit of either case, or -1 for any other character.
int hexDigitValue(char c);

// Pairs of hex digits as bytes; none when the length is odd or a character is
// not a hex digit.
std::optional<Bytes> decodeHex(std::string_view text);

} // namespace tamsel::wallet
