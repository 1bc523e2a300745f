// Hex helpers for the hashing tests.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace typ::testing {

inline std::vector<std::uint8_t> fromHex(const std::string &hex)
{
    if (hex.size() % 2 != 0)
        throw std::invalid_argument("hex text must have an even length");
    std::vector<std::uint8_t> out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::uint8_t(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return out;
}

inline std::string toHex(const std::uint8_t *data, std::size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

template <typename Container>
std::string toHex(const Container &c)
{
    return toHex(c.data(), c.size());
}

// The known-answer input: the bytes 0x00, 0x01, ..., 0x4F.
inline std::vector<std::uint8_t> countingHeader()
{
    std::vector<std::uint8_t> h(80);
    for (std::size_t i = 0; i < h.size(); ++i)
        h[i] = std::uint8_t(i);
    return h;
}

inline constexpr const char *kKnownAnswer = "add786b16d39ae45fb5a82f586a452c763cc8992f82a16c7c2fb98006bfdbd62";

} // namespace typ::testing
