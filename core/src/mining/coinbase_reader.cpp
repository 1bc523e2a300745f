/*
 * Walks a serialized coinbase once from front to back, checks its parts as they pass, and adds up
 * whom the outputs pay. readCoinbase drives a Reader whose reads all go through advance, where the
 * bounds are checked, so a short buffer raises BadCoinbase instead of being read past its end. The
 * outputs then go to splitOutputs, which sums them into two exact totals by comparing scripts. A
 * refusal is an exception, so no half-read Coinbase is returned.
 */
#include "mining/coinbase_reader.h"

#include <algorithm>

namespace tamsel::mining::detail {

namespace {

constexpr std::uint64_t kMinScriptSig = 2;
constexpr std::uint64_t kMaxScriptSig = 100;
constexpr std::uint64_t kMaxOutputs = 16;
constexpr std::uint8_t kSmallHeightBase = 0x50; // OP_1 .. OP_16 are 0x51 .. 0x60
constexpr std::uint8_t kOp16 = 0x60;
constexpr std::uint8_t kMaxHeightPush = 4;
constexpr std::uint32_t kNullIndex = 0xFFFFFFFF;

std::uint64_t littleEndian(const std::uint8_t *bytes, std::size_t n)
{
    std::uint64_t value = 0;
    for (std::size_t i = n; i > 0; --i)
        value = (value << 8) | bytes[i - 1];
    return value;
}

// Needs a non-empty scriptSig; readCoinbase guarantees at least 2 bytes. A first byte of 0x53
// gives height 3, while 03 40 0D 03 is a three-byte push read as 0x030D40, height 200000. A push
// longer than the script falls through to the exception.
int64_t bip34Height(const Bytes &scriptSig)
{
    const std::uint8_t first = scriptSig.front();
    if (first == 0)
        return 0;
    if (first > kSmallHeightBase && first <= kOp16)
        return first - kSmallHeightBase;
    if (first >= 1 && first <= kMaxHeightPush && scriptSig.size() >= std::size_t(first) + 1)
        return static_cast<int64_t>(littleEndian(scriptSig.data() + 1, first));
    throw BadCoinbase("coinbase does not start with a BIP34 height");
}

} // namespace

const std::uint8_t *Reader::advance(std::size_t n)
{
    // _position never exceeds the size, so this subtraction cannot wrap, whereas _position + n
    // could for a huge n. A refused read leaves the cursor where it was.
    if (n > _bytes.size() - _position)
        throw BadCoinbase("coinbase truncated");
    const std::uint8_t *at = _bytes.data() + _position;
    _position += n;
    return at;
}

Bytes Reader::take(std::size_t n)
{
    const std::uint8_t *at = advance(n);
    return Bytes(at, at + n);
}

std::uint32_t Reader::u32()
{
    return static_cast<std::uint32_t>(littleEndian(advance(4), 4));
}

int64_t Reader::i64()
{
    return static_cast<int64_t>(littleEndian(advance(8), 8));
}

// A first byte below 0xFD is the value itself; FD E8 03 reads as 1000.
std::uint64_t Reader::compactSize()
{
    const std::uint8_t first = *advance(1);
    switch (first) {
    case 0xFD: return littleEndian(advance(2), 2);
    case 0xFE: return littleEndian(advance(4), 4);
    case 0xFF: throw BadCoinbase("8-byte varint in a coinbase");
    default: return first;
    }
}

Coinbase readCoinbase(const Bytes &coinbase)
{
    Reader reader(coinbase);
    reader.take(4); // version
    if (reader.compactSize() != 1)
        throw BadCoinbase("coinbase has more than one input");
    const Bytes previous = reader.take(32);
    if (std::any_of(previous.begin(), previous.end(), [](std::uint8_t b) { return b != 0; }))
        throw BadCoinbase("coinbase input is not a null outpoint");
    if (reader.u32() != kNullIndex)
        throw BadCoinbase("coinbase input index is not 0xffffffff");
    const std::uint64_t scriptSigLength = reader.compactSize();
    if (scriptSigLength < kMinScriptSig || scriptSigLength > kMaxScriptSig)
        throw BadCoinbase("coinbase scriptSig length " + std::to_string(scriptSigLength) + " is invalid");
    const Bytes scriptSig = reader.take(scriptSigLength);
    reader.take(4); // sequence

    const std::uint64_t outputCount = reader.compactSize();
    if (outputCount < 1 || outputCount > kMaxOutputs)
        throw BadCoinbase("coinbase has " + std::to_string(outputCount) + " outputs");
    Coinbase result;
    for (std::uint64_t i = 0; i < outputCount; ++i) {
        CbOut output;
        output.value = reader.i64();
        if (output.value < 0)
            throw BadCoinbase("negative coinbase output");
        // The claimed length, at most 2^32 − 1, is checked against the remaining bytes before take
        // allocates.
        output.script = reader.take(reader.compactSize());
        result.outputs.push_back(std::move(output));
    }
    reader.take(4); // lock time
    if (!reader.atEnd())
        throw BadCoinbase("trailing bytes after the coinbase");
    result.height = bip34Height(scriptSig);
    return result;
}

void SatTotal::add(int64_t value)
{
    const auto amount = static_cast<std::uint64_t>(value); // values are never negative
    _low += amount;
    // An unsigned sum that wrapped is smaller than the amount added, which is the sign to carry
    // one into _high.
    if (_low < amount)
        ++_high;
}

bool SatTotal::equals(int64_t value) const
{
    return value >= 0 && _high == 0 && _low == static_cast<std::uint64_t>(value);
}

std::string SatTotal::toString() const
{
    if (_high == 0)
        return std::to_string(_low);
    // Long division of the 128-bit value by ten, 32 bits at a time.
    std::uint64_t high = _high, low = _low;
    std::string digits;
    while (high != 0 || low != 0) {
        // For 2^64 (high 1, low 0) upper is 4294967296, remainder 6; lower becomes 6 · 2^32 =
        // 25769803776, whose remainder 6 is the last digit of 18446744073709551616. Both quotients
        // fit 32 bits because the remainders carried down are under ten.
        const std::uint64_t upper = ((high % 10) << 32) | (low >> 32);
        high /= 10;
        const std::uint64_t lower = ((upper % 10) << 32) | (low & 0xFFFFFFFFu);
        low = ((upper / 10) << 32) | (lower / 10);
        digits.push_back(static_cast<char>('0' + lower % 10));
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
}

OutputSplit splitOutputs(const Coinbase &coinbase, const Bytes &walletScript)
{
    OutputSplit split;
    for (const CbOut &output : coinbase.outputs)
        (output.script == walletScript ? split.wallet : split.foreign).add(output.value);
    return split;
}

} // namespace tamsel::mining::detail
