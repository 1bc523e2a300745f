/*
 * Converts compact bits to a full 256-bit target, compares hashes with it and estimates the work
 * it takes. A target is stored with its highest byte first, while a hash counts as a number with
 * its lowest byte first, so hashMeetsTarget reads the two from opposite ends.
 */
#include "chain/target.h"

#include <cmath>

namespace tamsel::devnet {

std::optional<Target> targetFromBits(std::uint32_t bits)
{
    const std::uint32_t exponent = bits >> 24;
    const std::uint32_t mantissa = bits & 0x007FFFFF;
    if ((bits & 0x00800000) != 0)
        return std::nullopt;
    Target target{};
    // A small exponent shifts the mantissa right and drops its low bytes.
    if (exponent <= 3) {
        const std::uint32_t value = mantissa >> (8 * (3 - exponent));
        target[29] = static_cast<std::uint8_t>(value >> 16);
        target[30] = static_cast<std::uint8_t>(value >> 8);
        target[31] = static_cast<std::uint8_t>(value);
    } else {
        const int shift = static_cast<int>(exponent) - 3; // in bytes
        // For 0x1f03ffff the shift is 28 bytes, so ff, ff and 03 land at positions 3, 2 and 1. A
        // byte beyond the top is accepted only when it is zero.
        for (int i = 0; i < 3; ++i) {
            const auto byte = static_cast<std::uint8_t>(mantissa >> (8 * i));
            const int position = 31 - shift - i;
            if (position < 0) {
                if (byte != 0)
                    return std::nullopt;
                continue;
            }
            target[static_cast<std::size_t>(position)] = byte;
        }
    }
    bool zero = true;
    for (std::uint8_t b : target)
        zero = zero && b == 0;
    if (zero)
        return std::nullopt;
    return target;
}

bool hashMeetsTarget(const Hash256 &hash, const Target &target)
{
    for (std::size_t i = 0; i < 32; ++i) {
        const std::uint8_t h = hash[31 - i];
        if (h != target[i])
            return h < target[i];
    }
    // A hash equal to the target meets it.
    return true;
}

double expectedHashes(const Target &target)
{
    double value = 0.0;
    for (std::uint8_t b : target)
        value = value * 256.0 + b;
    // For bits 0x1f03ffff the target is about 2^242, which gives about 2^14, or 16,384 hashes.
    return std::ldexp(1.0, 256) / (value + 1.0);
}

std::optional<std::uint32_t> parseBits(const std::string &text)
{
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    // Eight digits fill the 32 bits exactly. Whether they form a usable target is for
    // targetFromBits to decide.
    if (digits.size() != 8)
        return std::nullopt;
    const auto bytes = parseHex(digits);
    if (!bytes)
        return std::nullopt;
    std::uint32_t bits = 0;
    for (std::uint8_t b : *bytes)
        bits = bits << 8 | b;
    return bits;
}

} // namespace tamsel::devnet
