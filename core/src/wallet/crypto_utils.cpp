/*
 * Wraps OpenSSL's hashes, HMAC and random source and libsecp256k1's key functions; a failure in
 * hashing, HMAC or randomness becomes a std::runtime_error. The shared secp256k1 context is made
 * on first use and blinded from secureRandom, so the first public key also needs a working random
 * source. Key checks and serialization use the library's static context and need no set-up.
 */
#include "wallet/crypto_utils.h"

#include "wallet/secp_context.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace tamsel::wallet {

namespace {

constexpr std::size_t kCompressedKeySize = 33;

// The context is never destroyed: it lives as long as the process, so a
// signer on a thread that outlives main never sees it go.
secp256k1_context *makeContext()
{
    secp256k1_context *ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    if (!ctx)
        throw std::runtime_error("The secp256k1 context could not be created.");
    SecureBytes seed = secureRandom(32);
    if (!secp256k1_context_randomize(ctx, seed.data())) {
        // The context is a raw pointer with no owner yet, so it is released by hand before the
        // throw.
        secp256k1_context_destroy(ctx);
        throw std::runtime_error("The secp256k1 context could not be blinded.");
    }
    return ctx;
}

Bytes digest(const EVP_MD *md, ByteView data)
{
    // Sized for the longest digest and then cut to what was written: 32 bytes for SHA-256, 20 for
    // RIPEMD-160.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    if (!md || !EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr))
        throw std::runtime_error("The hash function is not available.");
    out.resize(len);
    return out;
}

} // namespace

namespace detail {

const secp256k1_context *secpContext()
{
    // Initialization of a local static is thread-safe: concurrent first callers wait for one
    // context. If makeContext throws, nothing is stored and the next call tries again.
    static const secp256k1_context *const ctx = makeContext();
    return ctx;
}

} // namespace detail

bool UInt256::isZero() const noexcept
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

Bytes sha256(ByteView data)
{
    return digest(EVP_sha256(), data);
}

Bytes sha256(const Bytes &data)
{
    // The explicit ByteView selects the other overload; passing the Bytes on directly would call
    // this function again without end.
    return sha256(ByteView(data));
}

Bytes sha256d(ByteView data)
{
    return sha256(sha256(data));
}

Bytes sha256d(const Bytes &data)
{
    return sha256d(ByteView(data));
}

Bytes hash160(ByteView data)
{
    // The inner hash is a temporary that lives until the whole expression ends, so the view of it
    // stays valid during the outer hash.
    return digest(EVP_ripemd160(), sha256(data));
}

Bytes hash160(const Bytes &data)
{
    return hash160(ByteView(data));
}

SecureBytes hmacSha512(ByteView key, ByteView data)
{
    SecureBytes out(64);
    unsigned int len = 0;
    if (key.size() > INT_MAX
        || !HMAC(EVP_sha512(), key.data(), static_cast<int>(key.size()), data.data(), data.size(),
                 out.data(), &len)
        || len != out.size())
        throw std::runtime_error("HMAC-SHA512 failed.");
    return out;
}

UInt256 bytesToBigInt(ByteView bytes)
{
    UInt256 value;
    const std::size_t width = value.bytes.size();
    // Longer input is accepted if the excess leading bytes are zero: 33 bytes starting with 0x00
    // pass, starting with 0x01 they throw.
    if (bytes.size() > width) {
        const auto extra = bytes.first(bytes.size() - width);
        if (std::any_of(extra.begin(), extra.end(), [](std::uint8_t b) { return b != 0; }))
            throw std::invalid_argument("integer does not fit in 256 bits");
        bytes = bytes.last(width);
    }
    // Aligned to the right, with the zeros in front kept: the bytes 01 02 land at positions 30 and
    // 31 and mean 258.
    std::copy(bytes.begin(), bytes.end(), value.bytes.end() - static_cast<std::ptrdiff_t>(bytes.size()));
    return value;
}

Bytes bigIntTo32(const UInt256 &value)
{
    return Bytes(value.bytes.begin(), value.bytes.end());
}

bool isValidPrivateKey(const SecureBytes &key) noexcept
{
    // The size test must come first, because the library reads 32 bytes whatever the buffer holds.
    return key.size() == 32 && secp256k1_ec_seckey_verify(secp256k1_context_static, key.data()) == 1;
}

Bytes pubkeyOf(const SecureBytes &key)
{
    secp256k1_pubkey point;
    if (!isValidPrivateKey(key) || !secp256k1_ec_pubkey_create(detail::secpContext(), &point, key.data()))
        throw std::invalid_argument("private key out of range");
    Bytes out(kCompressedKeySize);
    // Passed in as the room available and overwritten with the length used, so it must start at
    // 33.
    std::size_t len = out.size();
    secp256k1_ec_pubkey_serialize(secp256k1_context_static, out.data(), &len, &point,
                                  SECP256K1_EC_COMPRESSED);
    return out;
}

SecureBytes secureRandom(std::size_t size)
{
    SecureBytes out(size);
    if (size > INT_MAX || RAND_bytes(out.data(), static_cast<int>(size)) != 1)
        throw std::runtime_error("The system's secure random source failed.");
    return out;
}

} // namespace tamsel::wallet
