/*
 * Hashing and hex helpers over the wallet's byte functions. Hashes stay in internal order
 * throughout; the two display functions alone reverse them, at the edge where ids become text or
 * are read from it.
 */
#include "chain/hash.h"

#include "wallet/crypto_utils.h"
#include "wallet/hex.h"
#include "wallet/tx.h"

#include <algorithm>

namespace tamsel::devnet {

Hash256 doubleSha256(ByteSpan data)
{
    const Bytes digest = wallet::sha256d(data);
    Hash256 hash{};
    std::copy(digest.begin(), digest.end(), hash.begin());
    return hash;
}

Hash256 hashPair(const Hash256 &left, const Hash256 &right)
{
    std::array<std::uint8_t, 64> both{};
    std::copy(left.begin(), left.end(), both.begin());
    std::copy(right.begin(), right.end(), both.begin() + 32);
    return doubleSha256(both);
}

void append(Bytes &out, ByteSpan data)
{
    const std::size_t old = out.size();
    // Growing may move the storage, so `data` must not be a view into `out` itself.
    out.resize(old + data.size());
    std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(old));
}

std::string toHex(ByteSpan bytes)
{
    return wallet::bytesToHex(bytes);
}

std::optional<Bytes> parseHex(std::string_view text)
{
    return wallet::decodeHex(text);
}

std::string toDisplayHex(const Hash256 &hash)
{
    Hash256 reversed = hash;
    std::reverse(reversed.begin(), reversed.end());
    return toHex(reversed);
}

std::optional<Hash256> parseDisplayHex(std::string_view text)
{
    // 64 digits decode to exactly 32 bytes, so the reverse copy below fills the hash and cannot
    // run past it.
    if (text.size() != 64)
        return std::nullopt;
    const auto bytes = parseHex(text);
    if (!bytes)
        return std::nullopt;
    Hash256 hash{};
    std::reverse_copy(bytes->begin(), bytes->end(), hash.begin());
    return hash;
}

} // namespace tamsel::devnet
