/*
 * Turns a pool difficulty into a 256-bit share target, and a network target into a difficulty that
 * gives the wanted share rate.
 */
#include "pool/share_target.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tamsel::devnet {

// Difficulty 1 leaves x at 1/65536 and k at 6: q becomes 0xFFFF00000000, and shifted by 24 bytes
// it puts 0xFF at bytes 2 and 3.
Target shareTargetForDifficulty(double difficulty)
{
    double x = difficulty / 65536.0;
    int k = 6;
    while (k > 0 && x > 1.0) {
        x /= 4294967296.0;
        --k;
    }
    const double quotient = 4294901760.0 / x;
    std::uint64_t q = 0;
    // Casting a double beyond the integer's range is undefined, so it is capped; difficulty 0
    // divides to infinity and ends here.
    if (quotient >= 9223372036854775807.0)
        q = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    else if (quotient > 0)
        q = static_cast<std::uint64_t>(static_cast<std::int64_t>(quotient));
    // q * 2^(32k), written big-endian; bits above 2^256 fall off.
    Target target{};
    const int shiftBytes = 4 * k;
    for (int i = 0; i < 8; ++i) {
        const int position = 31 - shiftBytes - i;
        if (position >= 0)
            target[static_cast<std::size_t>(position)] = static_cast<std::uint8_t>(q >> (8 * i));
    }
    return target;
}

double difficultyForShares(const Target &network, double sharesPerBlock)
{
    // Difficulty 1 takes about 2^32 hashes a share.
    return expectedHashes(network) / (sharesPerBlock * 4294967296.0);
}

} // namespace tamsel::devnet
