/*
 * Derives a tree of private keys from a seed by the BIP32 scheme. Each HMAC-SHA512 output is split
 * in two: the left half makes the key, the right half becomes the chain code that keys the next
 * level's HMAC. A path is walked one element at a time, each step producing a new node and leaving
 * its parent unchanged.
 */
#include "wallet/bip32.h"

#include "wallet/crypto_utils.h"
#include "wallet/secp_context.h"

#include <charconv>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace tamsel::wallet {

namespace {

// Fixed by BIP32; another value would give different keys for the same seed.
constexpr std::string_view kMasterHmacKey = "Bitcoin seed";
constexpr std::size_t kHalf = 32;

void appendBe32(SecureBytes &out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Reads "44'" or "44h" as 44 plus the hardened offset, that is 2147483692. The whole element must
// be digits, so an empty one, a sign or trailing text is refused.
std::uint32_t parseIndex(std::string_view element)
{
    bool hardened = false;
    if (!element.empty() && (element.back() == '\'' || element.back() == 'h')) {
        hardened = true;
        element.remove_suffix(1);
    }
    std::uint32_t number = 0;
    const char *end = element.data() + element.size();
    const auto [ptr, ec] = std::from_chars(element.data(), end, number);
    if (element.empty() || ec != std::errc() || ptr != end || number >= kHardenedOffset)
        throw std::invalid_argument("path element is not an index below 2^31");
    return hardened ? number + kHardenedOffset : number;
}

} // namespace

ExtendedPrivateKey::ExtendedPrivateKey(SecureBytes key, SecureBytes chainCode, int depth)
    : _key(std::move(key)), _chainCode(std::move(chainCode)), _depth(depth)
{
}

ExtendedPrivateKey ExtendedPrivateKey::fromSeed(ByteView seed)
{
    const auto *hmacKey = reinterpret_cast<const std::uint8_t *>(kMasterHmacKey.data());
    const SecureBytes i = hmacSha512({hmacKey, kMasterHmacKey.size()}, seed);
    SecureBytes key(i.view().first(kHalf));
    if (!isValidPrivateKey(key))
        throw std::runtime_error("invalid master key (retry with new entropy)");
    return ExtendedPrivateKey(std::move(key), SecureBytes(i.view().last(kHalf)), 0);
}

ExtendedPrivateKey ExtendedPrivateKey::derive(std::uint32_t index) const
{
    for (;;) {
        SecureBytes data;
        if (index >= kHardenedOffset) {
            // The zero byte pads the 32-byte private key to 33 bytes, as BIP32 lays out hardened
            // input.
            data.push_back(0x00);
            data.append(_key.view());
        } else {
            const Bytes pub = publicKey();
            data.append(pub);
        }
        appendBe32(data, index);

        const SecureBytes i = hmacSha512(_chainCode.view(), data.view());
        // The tweak is added in place, so it works on a copy of the parent key; it reads only the
        // first 32 bytes of the HMAC output.
        SecureBytes child(_key.view());
        // Fails exactly when IL >= n or the sum is 0 mod n.
        if (secp256k1_ec_seckey_tweak_add(secp256k1_context_static, child.data(), i.data()))
            return ExtendedPrivateKey(std::move(child), SecureBytes(i.view().last(kHalf)), _depth + 1);
        // Stops the increment below from wrapping round to index 0.
        if (index == std::numeric_limits<std::uint32_t>::max())
            throw std::runtime_error("No usable child key is left at the end of the index range.");
        // An unusable index is skipped, so the child returned may belong to a later index than the
        // one asked for.
        ++index;
    }
}

// "m" alone returns a copy of this node, while "m/" throws because its element is empty.
ExtendedPrivateKey ExtendedPrivateKey::derivePath(std::string_view path) const
{
    std::size_t slash = path.find('/');
    if (path.substr(0, slash) != "m")
        throw std::invalid_argument("path must start with m/");
    ExtendedPrivateKey node = *this;
    while (slash != std::string_view::npos) {
        path.remove_prefix(slash + 1);
        slash = path.find('/');
        node = node.derive(parseIndex(path.substr(0, slash)));
    }
    return node;
}

std::uint32_t ExtendedPrivateKey::fingerprint() const
{
    const Bytes id = hash160(publicKey());
    return (std::uint32_t(id[0]) << 24) | (std::uint32_t(id[1]) << 16) | (std::uint32_t(id[2]) << 8)
           | std::uint32_t(id[3]);
}

Bytes ExtendedPrivateKey::publicKey() const
{
    return pubkeyOf(_key);
}

} // namespace tamsel::wallet
