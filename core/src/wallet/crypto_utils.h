// Hashes, HMAC, 256-bit integers and secp256k1 public keys: the small
// cryptographic helpers that the wallet and the mining code share.
#pragma once

#include "wallet/bytes.h"
#include "wallet/secure_bytes.h"

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>

namespace tamsel::wallet {

// An unsigned 256-bit integer as 32 bytes, most significant first, so that
// comparing the arrays compares the numbers.
struct UInt256 {
    std::array<std::uint8_t, 32> bytes{};

    bool isZero() const noexcept;
    friend auto operator<=>(const UInt256 &, const UInt256 &) = default;
};

// The order n of the secp256k1 group.
inline constexpr UInt256 curveN{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48,
                                 0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41}};
// n shifted right by one bit: the largest s a low-S signature may carry.
inline constexpr UInt256 _halfN{{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x5D, 0x57, 0x6E, 0x73, 0x57, 0xA4,
                                 0x50, 0x1D, 0xDF, 0xE9, 0x2F, 0x46, 0x68, 0x1B, 0x20, 0xA0}};

Bytes sha256(ByteView data);
Bytes sha256(const Bytes &data);
// SHA-256 of SHA-256.
Bytes sha256d(ByteView data);
Bytes sha256d(const Bytes &data);
// RIPEMD-160 of SHA-256, 20 bytes.
Bytes hash160(ByteView data);
Bytes hash160(const Bytes &data);

// HMAC-SHA512, 64 bytes; kept secret because key derivation feeds on it.
SecureBytes hmacSha512(ByteView key, ByteView data);

// The integer the bytes spell, most significant first; empty gives 0.
// std::invalid_argument when it needs more than 256 bits.
UInt256 bytesToBigInt(ByteView bytes);
// The integer as exactly 32 bytes, most significant first.
Bytes bigIntTo32(const UInt256 &value);

// True for a 32-byte private key k with 1 <= k < n.
bool isValidPrivateKey(const SecureBytes &key) noexcept;
// The 33-byte compressed public key of a private key (1 <= k < n),
// std::invalid_argument otherwise.
Bytes pubkeyOf(const SecureBytes &key);

// `size` bytes from the operating system's secure random source;
// std::runtime_error when the source fails.
SecureBytes secureRandom(std::size_t size);

} // namespace tamsel::wallet
