// BIP32 private key derivation: a node of the key tree and the path rules.
#pragma once

#include "wallet/bytes.h"
#include "wallet/secure_bytes.h"

#include <cstdint>
#include <string_view>

namespace tamsel::wallet {

// Indices at or above this are hardened.
inline constexpr std::uint32_t kHardenedOffset = 0x80000000u;

// One node of the key tree. Both the key and the chain code are secret: with
// a child key the chain code gives the parent key away.
class ExtendedPrivateKey {
public:
    // The master node of a seed; std::runtime_error "invalid master key
    // (retry with new entropy)" in the rare case the seed gives no valid key.
    static ExtendedPrivateKey fromSeed(ByteView seed);

    // The child at `index` (hardened from 2^31). An index whose key would be
    // out of range is skipped for the next one, as BIP32 requires.
    ExtendedPrivateKey derive(std::uint32_t index) const;

    // Follows a path such as "m/84'/0'/0'/0/0" ("h" may stand for "'").
    // std::invalid_argument "path must start with m/" when the first element
    // is not "m", and for an element that is not a decimal index below 2^31.
    ExtendedPrivateKey derivePath(std::string_view path) const;

    // The first four bytes of HASH160 of the public key, big-endian.
    std::uint32_t fingerprint() const;

    const SecureBytes &key() const noexcept { return _key; }         // 32 bytes, big-endian
    const SecureBytes &chainCode() const noexcept { return _chainCode; } // 32 bytes
    int depth() const noexcept { return _depth; }
    Bytes publicKey() const; // 33 bytes, compressed

private:
    ExtendedPrivateKey(SecureBytes key, SecureBytes chainCode, int depth);

    SecureBytes _key;
    SecureBytes _chainCode;
    int _depth = 0;
};

} // namespace tamsel::wallet
