// Reading the published test vectors in core/tests/data.
#pragma once

#include "test_paths.h"
#include "wallet/bytes.h"
#include "wallet/secure_bytes.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace tamsel::testing {

inline nlohmann::json loadVectors(const std::string &file)
{
    return nlohmann::json::parse(readSourceFile("core/tests/data/" + file));
}

inline Bytes fromHex(std::string_view hex)
{
    if (hex.size() % 2 != 0)
        throw std::invalid_argument("odd hex length in test data");
    Bytes out;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

inline wallet::SecureBytes secretFromHex(std::string_view hex)
{
    return wallet::SecureBytes(fromHex(hex));
}

// Only for keys and seeds that are published test vectors, never the
// secrets of a real wallet.
inline std::string vectorHex(const wallet::SecureBytes &secret)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : secret) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

} // namespace tamsel::testing
