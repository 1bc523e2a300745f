// Proof-of-work targets: the compact "bits" form, the 32-byte form and the
// comparison of a yespower hash against a target.
#pragma once

#include "chain/hash.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tamsel::devnet {

// A 256-bit number, most significant byte first.
using Target = std::array<std::uint8_t, 32>;

// The target a compact value stands for: mantissa (low 23 bits) shifted by
// the exponent (high byte). None when the value has its sign bit set, is zero
// or does not fit in 256 bits.
std::optional<Target> targetFromBits(std::uint32_t bits);

// True when the hash, read with its last byte most significant, is not above
// the target (the hashing library's rule).
bool hashMeetsTarget(const Hash256 &hash, const Target &target);

// Roughly how many hashes it takes on average to meet the target.
double expectedHashes(const Target &target);

// "1f03ffff" and "0x1f03ffff" read as compact bits; none for anything else.
std::optional<std::uint32_t> parseBits(const std::string &text);

} // namespace tamsel::devnet
