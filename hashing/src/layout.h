// Sizes of the one hash's scratch memory and where each part sits in it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace typ {

inline constexpr std::size_t kSubBlockBytes = 64;
inline constexpr std::size_t kSubBlockWords = 16;
inline constexpr std::size_t kBlockBytesPerR = 128;     // one block of "size r" is 128·r bytes
inline constexpr std::size_t kSboxWidthBits = 11;
inline constexpr std::size_t kSboxEntries = std::size_t(1) << kSboxWidthBits;
inline constexpr std::size_t kSboxEntryBytes = 16;      // two 64-bit lanes
inline constexpr std::size_t kSboxBytes = kSboxEntries * kSboxEntryBytes;
inline constexpr std::size_t kSboxCount = 3;
inline constexpr std::size_t kSregionBytes = kSboxCount * kSboxBytes;
inline constexpr std::uint32_t kSboxMask = (kSboxEntries - 1) * kSboxEntryBytes; // 0x7FF0
inline constexpr std::size_t kSfillBlocks = kSregionBytes / kBlockBytesPerR;   // SMix1 blocks of r = 1
inline constexpr std::size_t kRegionAlignment = 64;

// Byte offsets of B, V, XY and S in the aligned region, and its total size.
struct RegionLayout {
    std::size_t b;
    std::size_t v;
    std::size_t xy;
    std::size_t s;
    std::size_t need;
};

constexpr RegionLayout regionLayout(std::uint32_t N, std::uint32_t r)
{
    const std::size_t blockBytes = kBlockBytesPerR * r;
    RegionLayout layout{};
    layout.b = 0;
    layout.v = layout.b + blockBytes;
    layout.xy = layout.v + blockBytes * N;
    layout.s = layout.xy + blockBytes + kSubBlockBytes;
    layout.need = layout.s + kSregionBytes;
    return layout;
}

// SMix2's loop count: N/3 rounded up, then up to an even number.
constexpr std::uint32_t smix2Iterations(std::uint32_t N)
{
    const std::uint32_t third = (N + 2) / 3;
    return third + (third & 1u);
}

static_assert(regionLayout(2048, 8).need == 2197568);
static_assert(smix2Iterations(2048) == 684);
static_assert(kSboxMask == 0x7FF0);

} // namespace typ
