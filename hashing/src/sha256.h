// SHA-256, HMAC-SHA-256 and PBKDF2-HMAC-SHA-256, the standard functions the
// hash is built on. The library carries its own so that it needs nothing but
// the C runtime.
#pragma once

#include <cstddef>
#include <cstdint>

namespace typ {

inline constexpr std::size_t kSha256Bytes = 32;
inline constexpr std::size_t kSha256BlockBytes = 64;

// Incremental SHA-256.
class Sha256 {
public:
    Sha256();
    void update(const std::uint8_t *data, std::size_t length);
    void finish(std::uint8_t out[kSha256Bytes]);

private:
    void compress(const std::uint8_t block[kSha256BlockBytes]);

    std::uint32_t _state[8];
    std::uint8_t _buffer[kSha256BlockBytes];
    std::size_t _buffered = 0;
    std::uint64_t _totalBytes = 0;
};

void sha256(const std::uint8_t *data, std::size_t length, std::uint8_t out[kSha256Bytes]);

void hmacSha256(const std::uint8_t *key, std::size_t keyLength,
                const std::uint8_t *message, std::size_t messageLength,
                std::uint8_t out[kSha256Bytes]);

void pbkdf2Sha256(const std::uint8_t *password, std::size_t passwordLength,
                  const std::uint8_t *salt, std::size_t saltLength,
                  std::uint64_t iterations, std::uint8_t *out, std::size_t outLength);

} // namespace typ
