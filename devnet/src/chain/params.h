// The rules of the devnet's chain.
#pragma once

#include <cstdint>

namespace tamsel::devnet {

inline constexpr std::int64_t kCoin = 100'000'000;
inline constexpr std::int64_t kBlockSubsidySat = 50 * kCoin;
inline constexpr std::int64_t kMaxMoneySat = 21'000'000 * kCoin;
inline constexpr std::int64_t kCoinbaseMaturity = 100;
inline constexpr std::int32_t kBlockVersion = 0x20000000;
// A block may be dated at most this far ahead of the devnet's clock.
inline constexpr std::int64_t kMaxFutureBlockSeconds = 2 * 60 * 60;
// The fixed date of the first block, 2025-01-01 00:00:00 UTC.
inline constexpr std::uint32_t kGenesisTime = 1'735'689'600;

// About 16,000 hashes a block: a few seconds for a desktop CPU.
inline constexpr std::uint32_t kDefaultBits = 0x1f03ffff;
// Every second hash meets it, so tests mine a hundred blocks in a moment.
inline constexpr std::uint32_t kTestBits = 0x207fffff;

// The lowest fee a transaction must pay to enter the mempool.
inline constexpr std::int64_t kMinRelayFeeSatPerVb = 1;
// The fee rate the balance report suggests to wallets.
inline constexpr std::int64_t kDefaultFeeRateSatPerVb = 2;

struct ChainParams {
    std::uint32_t bits = kDefaultBits; // the compact target of every new block
    std::int64_t minRelayFeeSatPerVb = kMinRelayFeeSatPerVb;
};

// Lock times below this are block heights, above it seconds since 1970.
inline constexpr std::uint32_t kLockTimeThreshold = 500'000'000;

} // namespace tamsel::devnet
