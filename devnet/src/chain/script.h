// The few output and input scripts the devnet understands.
#pragma once

#include "chain/hash.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tamsel::devnet {

inline constexpr std::uint8_t kOpReturn = 0x6a;

// 0x00 0x14 followed by a 20-byte key hash.
bool isP2wpkh(const Bytes &script);
Bytes p2wpkhScriptOf(ByteSpan keyHash);

// Outputs that can never be spent and so never enter the coin set.
bool isUnspendable(const Bytes &script);

// The push that starts a coinbase's scriptSig (BIP34): OP_1..OP_16 for small
// heights, otherwise the minimal little-endian number.
Bytes heightPush(std::int64_t height);
// The height a coinbase's scriptSig starts with, or none.
std::optional<std::int64_t> readHeightPush(const Bytes &scriptSig);

// A data push of up to 75 bytes: its length, then the bytes.
Bytes smallPush(ByteSpan data);

} // namespace tamsel::devnet
