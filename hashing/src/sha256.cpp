#include "sha256.h"

#include <cstring>

namespace typ {
namespace {

constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t kInitialState[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

constexpr std::uint8_t kInnerPad = 0x36;
constexpr std::uint8_t kOuterPad = 0x5c;
constexpr std::size_t kLengthFieldBytes = 8;

inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t loadBe32(const std::uint8_t *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

inline void storeBe32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// HMAC's keyed inner and outer states, ready to absorb a message.
struct HmacKeys {
    Sha256 inner;
    Sha256 outer;

    HmacKeys(const std::uint8_t *key, std::size_t keyLength)
    {
        std::uint8_t block[kSha256BlockBytes] = {};
        if (keyLength > kSha256BlockBytes)
            sha256(key, keyLength, block);
        else if (keyLength > 0)
            std::memcpy(block, key, keyLength);
        std::uint8_t pad[kSha256BlockBytes];
        for (std::size_t i = 0; i < kSha256BlockBytes; ++i)
            pad[i] = block[i] ^ kInnerPad;
        inner.update(pad, sizeof pad);
        for (std::size_t i = 0; i < kSha256BlockBytes; ++i)
            pad[i] = block[i] ^ kOuterPad;
        outer.update(pad, sizeof pad);
    }

    // Finishes one HMAC over what the inner state has absorbed.
    static void finish(Sha256 inner, Sha256 outer, std::uint8_t out[kSha256Bytes])
    {
        std::uint8_t innerDigest[kSha256Bytes];
        inner.finish(innerDigest);
        outer.update(innerDigest, sizeof innerDigest);
        outer.finish(out);
    }
};

} // namespace

Sha256::Sha256()
{
    std::memcpy(_state, kInitialState, sizeof _state);
}

void Sha256::compress(const std::uint8_t block[kSha256BlockBytes])
{
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = loadBe32(block + 4 * i);
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = _state[0], b = _state[1], c = _state[2], d = _state[3];
    std::uint32_t e = _state[4], f = _state[5], g = _state[6], h = _state[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g))
                                 + kRoundConstants[i] + w[i];
        const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    _state[0] += a;
    _state[1] += b;
    _state[2] += c;
    _state[3] += d;
    _state[4] += e;
    _state[5] += f;
    _state[6] += g;
    _state[7] += h;
}

void Sha256::update(const std::uint8_t *data, std::size_t length)
{
    _totalBytes += length;
    if (_buffered > 0) {
        const std::size_t take = length < kSha256BlockBytes - _buffered ? length : kSha256BlockBytes - _buffered;
        std::memcpy(_buffer + _buffered, data, take);
        _buffered += take;
        data += take;
        length -= take;
        if (_buffered < kSha256BlockBytes)
            return;
        compress(_buffer);
        _buffered = 0;
    }
    for (; length >= kSha256BlockBytes; data += kSha256BlockBytes, length -= kSha256BlockBytes)
        compress(data);
    if (length > 0) {
        std::memcpy(_buffer, data, length);
        _buffered = length;
    }
}

void Sha256::finish(std::uint8_t out[kSha256Bytes])
{
    const std::uint64_t bitLength = _totalBytes * 8;
    const std::uint8_t marker = 0x80;
    update(&marker, 1);
    const std::uint8_t zero = 0;
    while (_buffered != kSha256BlockBytes - kLengthFieldBytes)
        update(&zero, 1);
    std::uint8_t lengthField[kLengthFieldBytes];
    storeBe32(lengthField, std::uint32_t(bitLength >> 32));
    storeBe32(lengthField + 4, std::uint32_t(bitLength));
    update(lengthField, sizeof lengthField);
    for (int i = 0; i < 8; ++i)
        storeBe32(out + 4 * i, _state[i]);
}

void sha256(const std::uint8_t *data, std::size_t length, std::uint8_t out[kSha256Bytes])
{
    Sha256 h;
    h.update(data, length);
    h.finish(out);
}

void hmacSha256(const std::uint8_t *key, std::size_t keyLength,
                const std::uint8_t *message, std::size_t messageLength,
                std::uint8_t out[kSha256Bytes])
{
    HmacKeys keys(key, keyLength);
    keys.inner.update(message, messageLength);
    HmacKeys::finish(keys.inner, keys.outer, out);
}

void pbkdf2Sha256(const std::uint8_t *password, std::size_t passwordLength,
                  const std::uint8_t *salt, std::size_t saltLength,
                  std::uint64_t iterations, std::uint8_t *out, std::size_t outLength)
{
    const HmacKeys keys(password, passwordLength);
    Sha256 salted = keys.inner;
    salted.update(salt, saltLength);

    for (std::uint32_t blockIndex = 1; outLength > 0; ++blockIndex) {
        std::uint8_t counter[4];
        storeBe32(counter, blockIndex);
        Sha256 inner = salted;
        inner.update(counter, sizeof counter);
        std::uint8_t u[kSha256Bytes];
        HmacKeys::finish(inner, keys.outer, u);
        std::uint8_t t[kSha256Bytes];
        std::memcpy(t, u, sizeof t);
        for (std::uint64_t i = 1; i < iterations; ++i) {
            Sha256 next = keys.inner;
            next.update(u, sizeof u);
            HmacKeys::finish(next, keys.outer, u);
            for (std::size_t k = 0; k < kSha256Bytes; ++k)
                t[k] ^= u[k];
        }
        const std::size_t take = outLength < kSha256Bytes ? outLength : kSha256Bytes;
        std::memcpy(out, t, take);
        out += take;
        outLength -= take;
    }
}

} // namespace typ
