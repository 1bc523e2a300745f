// 32-byte hashes in the chain's internal byte order, and the hex forms the
// devnet reads and writes.
#pragma once

#include "wallet/bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tamsel::devnet {

using ByteSpan = std::span<const std::uint8_t>;

// A double SHA-256 result as it comes out of the hash (internal order).
using Hash256 = std::array<std::uint8_t, 32>;

Hash256 doubleSha256(ByteSpan data);
// Double SHA-256 of the two hashes written one after the other (a merkle node).
Hash256 hashPair(const Hash256 &left, const Hash256 &right);

// Appends the bytes to `out`.
void append(Bytes &out, ByteSpan data);

// Lower-case hex, two digits per byte.
std::string toHex(ByteSpan bytes);
// Strict hex: an even number of digits 0-9, a-f, A-F; none otherwise.
std::optional<Bytes> parseHex(std::string_view text);

// Ids are shown byte-reversed ("display order").
std::string toDisplayHex(const Hash256 &hash);
// 64 hex digits in display order; none for anything else.
std::optional<Hash256> parseDisplayHex(std::string_view text);

} // namespace tamsel::devnet
