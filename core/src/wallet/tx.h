// Segwit transactions that spend the wallet's pay-to-witness-public-key-hash
// coins: wire form, id, virtual size, signature hash and signing.
#pragma once

#include "wallet/bytes.h"
#include "wallet/crypto_utils.h"
#include "wallet/secure_bytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::wallet {

inline constexpr std::int32_t kTxVersion = 2;
inline constexpr std::uint32_t kTxLockTime = 0;
// Opts in to replacement, so a stuck payment can be bumped.
inline constexpr std::uint32_t kTxSequence = 0xFFFFFFFDu;
inline constexpr std::uint8_t kSighashAll = 0x01;

// One coin being spent.
struct TxIn {
    std::string txid;       // 64 hex digits, display order
    std::uint32_t vout = 0;
    std::int64_t value = 0; // base units; only the signature hash uses it
    Bytes prevScript;       // 0x00 0x14 <20-byte key hash>
    std::uint32_t sequence = kTxSequence;
    std::optional<Bytes> signature; // DER + hash type, set by signing
    std::optional<Bytes> pubkey;    // 33 bytes, set by signing

    // The reversed id and the output index, 36 bytes; std::invalid_argument
    // when the id is not 64 hex digits.
    Bytes outpoint() const;
};

struct TxOut {
    std::int64_t value = 0;
    Bytes script;
};

class Transaction {
public:
    std::vector<TxIn> inputs;
    std::vector<TxOut> outputs;
    // Every transaction the wallet builds keeps these two as they are.
    std::int32_t version = kTxVersion;
    std::uint32_t lockTime = kTxLockTime;

    // The wire bytes; with marker, flag and witnesses once any input is signed.
    Bytes serialize() const;
    // Display-order hex of the id (hash of the form without witnesses).
    std::string txid() const;
    // The weight divided by four, rounded up.
    std::int64_t vsize() const;
    // The BIP143 signature hash (type ALL) of one input.
    Bytes sighash(std::size_t index) const;
    // Signs every input, one key per input in order; std::invalid_argument
    // "one key per input" when the counts differ (nothing is signed then).
    void sign(std::span<const SecureBytes> keys);

    // The BIP143 preimage that sighash hashes; 182 bytes.
    Bytes sighashPreimage(std::size_t index) const;

private:
    Bytes serializeWith(bool witness) const;
};

// Compact size: 1, 3, 5 or 9 bytes.
Bytes varint(std::uint64_t n);
Bytes _le32(std::uint32_t n);
Bytes _le64(std::uint64_t n);

// Two lower-case hex digits per byte.
std::string bytesToHex(const Bytes &bytes);
std::string bytesToHex(ByteView bytes);

// 0x00 0x14 <key hash>.
Bytes p2wpkhScript(const Bytes &keyHash);
// The output script paying a version 0 address with this prefix, or none.
std::optional<Bytes> addressToScript(std::string_view address, std::string_view hrp);

// A low-S ECDSA signature of a 32-byte digest, DER-encoded, with the
// RFC 6979 nonce: the same digest and key always give the same signature.
Bytes signDigest(const Bytes &digest, const SecureBytes &key);
// DER of a signature pair: each integer minimal, with 0x00 before a top bit.
Bytes _derEncode(const UInt256 &r, const UInt256 &s);

} // namespace tamsel::wallet
