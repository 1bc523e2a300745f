// The block-header operations behind the exports: one hash, a nonce scan and
// the self-test, each over a given engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yespower.h"

namespace typ {

inline constexpr std::size_t kHeaderBytes = 80;
inline constexpr std::size_t kNonceOffset = 76;
inline constexpr std::size_t kTargetBytes = 32;
inline constexpr std::uint32_t kNoNonce = 0xFFFFFFFFu;

// The hash, read little-endian, is at most the big-endian target.
bool meetsTarget(const std::uint8_t hash[kHashBytes], const std::uint8_t target[kTargetBytes]);

// One header hashed through a fresh work area: 0, or −1 with out untouched.
int hashHeader(const Engine &engine, const std::uint8_t header[kHeaderBytes], std::uint8_t out[kHashBytes]);

// Hashes nonces from, from + 1, ... (mod 2^32) for count nonces through one
// work area and stops at the first that meets the target; kNoNonce when none
// did or a hash failed. `hashes` (optional) receives the hashes done.
std::uint32_t scanNonces(const Engine &engine, const std::uint8_t header[kHeaderBytes],
                         const std::uint8_t target[kTargetBytes], std::uint32_t from, std::uint32_t count,
                         std::uint64_t *hashes);

// The seven gates: 0 when all pass, else the number of the first that fails.
int runSelftest(const Engine &engine, const std::uint8_t expected[kHashBytes]);

} // namespace typ
