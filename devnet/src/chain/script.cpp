/*
 * Builds and recognizes the scripts used in outputs and coinbases. heightPush and readHeightPush
 * are counterparts and must agree on the encoding, while the other functions work on P2WPKH
 * outputs, data outputs and short pushes.
 */
#include "chain/script.h"

#include <stdexcept>

namespace tamsel::devnet {

namespace {

constexpr std::uint8_t kOp0 = 0x00;
constexpr std::uint8_t kOp1 = 0x51;
constexpr std::uint8_t kOp16 = 0x60;
constexpr std::uint8_t kMaxDirectPush = 75;
constexpr std::size_t kKeyHashBytes = 20;

} // namespace

bool isP2wpkh(const Bytes &script)
{
    return script.size() == 2 + kKeyHashBytes && script[0] == 0x00 && script[1] == kKeyHashBytes;
}

Bytes p2wpkhScriptOf(ByteSpan keyHash)
{
    // The length byte follows the input, so isP2wpkh recognizes the result only for a 20-byte
    // hash.
    Bytes script{0x00, static_cast<std::uint8_t>(keyHash.size())};
    append(script, keyHash);
    return script;
}

bool isUnspendable(const Bytes &script)
{
    return !script.empty() && script[0] == kOpReturn;
}

Bytes heightPush(std::int64_t height)
{
    if (height < 0)
        throw std::invalid_argument("a block height is never negative");
    if (height == 0)
        return {kOp0};
    // Heights 1 to 16 map to 0x51 to 0x60 and carry no length byte.
    if (height <= 16)
        return {static_cast<std::uint8_t>(kOp1 + height - 1)};
    Bytes number;
    for (auto rest = static_cast<std::uint64_t>(height); rest != 0; rest >>= 8)
        number.push_back(static_cast<std::uint8_t>(rest));
    // The top bit of the last byte is the sign in script numbers. Height 128 is the single byte
    // 0x80, so it becomes 80 00 and the push 02 80 00.
    if (number.back() & 0x80)
        number.push_back(0x00); // keep the number positive
    Bytes push{static_cast<std::uint8_t>(number.size())};
    append(push, number);
    return push;
}

std::optional<std::int64_t> readHeightPush(const Bytes &scriptSig)
{
    if (scriptSig.empty())
        return std::nullopt;
    const std::uint8_t first = scriptSig[0];
    if (first == kOp0)
        return 0;
    if (first >= kOp1 && first <= kOp16)
        return first - kOp1 + 1;
    if (first < 1 || first > 4 || scriptSig.size() < std::size_t(first) + 1)
        return std::nullopt;
    std::int64_t height = 0;
    // The highest byte comes last, so reading runs backwards: 02 80 00 gives 0x00, then 0x80,
    // which is 128. Bytes after the push are ignored.
    for (int i = first; i >= 1; --i)
        height = height << 8 | scriptSig[static_cast<std::size_t>(i)];
    return height;
}

Bytes smallPush(ByteSpan data)
{
    if (data.size() > kMaxDirectPush)
        throw std::invalid_argument("a direct push holds at most 75 bytes");
    Bytes push{static_cast<std::uint8_t>(data.size())};
    append(push, data);
    return push;
}

} // namespace tamsel::devnet
