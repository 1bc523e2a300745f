// The yespower parameter block and the limits a block must keep.
#pragma once

#include <cstddef>
#include <cstdint>

namespace typ {

struct YespowerParams {
    std::uint32_t version;
    std::uint32_t N;
    std::uint32_t r;
    const std::uint8_t *personalization;
    std::size_t personalizationLength;
};

inline constexpr std::uint32_t kYespowerVersion10 = 10;
inline constexpr std::uint32_t kMinN = 1024;
inline constexpr std::uint32_t kMaxN = 524288;
inline constexpr std::uint32_t kMinR = 8;
inline constexpr std::uint32_t kMaxR = 32;

// The coin's parameters: yespower 1.0, N = 2048, r = 8, "Sennick/yespower1.0".
extern const YespowerParams kCoinParams;

// True when the block names yespower 1.0 with sizes inside the limits.
bool paramsValid(const YespowerParams &params);

} // namespace typ
