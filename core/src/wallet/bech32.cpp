/*
 * Turns witness programs into bech32 addresses and back. Encoding regroups the program's bytes
 * into 5-bit values, puts the version in front, and appends a checksum computed over prefix and
 * values. Decoding runs the other way: text rules and checksum are verified first, then the
 * version is split off, the rest regrouped into bytes and its size checked. Malformed text yields
 * an empty optional, while encoding a program of the wrong size throws.
 */
#include "wallet/bech32.h"

#include <array>
#include <stdexcept>

namespace tamsel::wallet {

namespace {

constexpr std::string_view kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::uint32_t kBech32Constant = 1;
constexpr std::size_t kChecksumLength = 6;
constexpr std::array<std::uint32_t, 5> kGenerator = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                                      0x2a1462b3};
constexpr int kMaxWitnessVersion = 16;
constexpr std::size_t kMinProgram = 2;
constexpr std::size_t kMaxProgram = 40;

bool isV0ProgramSize(std::size_t size)
{
    return size == 20 || size == 32;
}

int charsetIndex(char c)
{
    const std::size_t pos = kCharset.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// Runs the checksum over the data with six zeros in the checksum's place. XORing with the constant
// makes the finished text come out at exactly that constant, which is what _decode tests. The
// 30-bit result is cut into six 5-bit values, highest first.
std::vector<int> checksumOf(std::string_view hrp, const std::vector<int> &values)
{
    std::vector<int> all = _hrpExpand(hrp);
    all.insert(all.end(), values.begin(), values.end());
    all.insert(all.end(), kChecksumLength, 0);
    const std::uint32_t mod = _polymod(all) ^ kBech32Constant;
    std::vector<int> checksum(kChecksumLength);
    for (std::size_t i = 0; i < kChecksumLength; ++i)
        checksum[i] = static_cast<int>((mod >> (5 * (kChecksumLength - 1 - i))) & 31);
    return checksum;
}

} // namespace

// A checksum over 5-bit symbols with a 30-bit state: each step shifts the top five bits out,
// brings the next value in, and XORs in one generator word for each bit that was set among the
// five.
std::uint32_t _polymod(const std::vector<int> &values)
{
    std::uint32_t chk = 1;
    for (int value : values) {
        const std::uint32_t top = chk >> 25;
        chk = ((chk & 0x1ffffff) << 5) ^ static_cast<std::uint32_t>(value);
        for (std::size_t i = 0; i < kGenerator.size(); ++i)
            if ((top >> i) & 1)
                chk ^= kGenerator[i];
    }
    return chk;
}

// Lists the high bits of each character, a zero, then the low five bits, so the whole prefix is
// covered by the checksum. For "snk" this gives 3, 3, 3, 0, 19, 14, 11.
std::vector<int> _hrpExpand(std::string_view hrp)
{
    std::vector<int> out;
    out.reserve(hrp.size() * 2 + 1);
    for (char c : hrp)
        out.push_back(static_cast<unsigned char>(c) >> 5);
    out.push_back(0);
    for (char c : hrp)
        out.push_back(static_cast<unsigned char>(c) & 31);
    return out;
}

// Collects bits in an accumulator and emits a group whenever enough are waiting. From 8 to 5 bits
// with padding, 255 becomes 31 and 28: five ones, then the three left over with two zero bits
// added. Going back, 31 and 28 give 255 and two spare zero bits.
std::optional<std::vector<int>> convertBits(const std::vector<int> &values, int from, int to, bool pad)
{
    std::uint64_t acc = 0;
    int bits = 0;
    const std::uint64_t maxv = (std::uint64_t(1) << to) - 1;
    std::vector<int> out;
    for (int value : values) {
        // Negative values are caught first; the shift then finds any bit above the allowed width.
        if (value < 0 || (value >> from) != 0)
            return std::nullopt;
        // Bits already emitted stay in the accumulator; the mask removes them from each output.
        acc = (acc << from) | static_cast<std::uint64_t>(value);
        bits += from;
        while (bits >= to) {
            bits -= to;
            out.push_back(static_cast<int>((acc >> bits) & maxv));
        }
    }
    if (pad) {
        // Without padding, leftovers must be fewer than one input group and all zero, so that a
        // program has only one accepted spelling.
        if (bits > 0)
            out.push_back(static_cast<int>((acc << (to - bits)) & maxv));
    } else if (bits >= from || ((acc << (to - bits)) & maxv) != 0) {
        return std::nullopt;
    }
    return out;
}

std::string _encode(std::string_view hrp, const std::vector<int> &values)
{
    std::string out(hrp);
    out += '1';
    for (int v : values)
        out += kCharset[static_cast<std::size_t>(v & 31)];
    for (int v : checksumOf(hrp, values))
        out += kCharset[static_cast<std::size_t>(v)];
    return out;
}

std::optional<std::pair<std::string, std::vector<int>>> _decode(std::string_view text)
{
    bool hasLower = false;
    bool hasUpper = false;
    for (char c : text) {
        hasLower |= c >= 'a' && c <= 'z';
        hasUpper |= c >= 'A' && c <= 'Z';
    }
    // Upper or lower case is fine, but a mixture is refused.
    if (hasLower && hasUpper)
        return std::nullopt;

    // The last "1" is the separator: the data alphabet has no "1", while the prefix may contain
    // one.
    const std::size_t p = text.rfind('1');
    if (p == std::string_view::npos || p < 1 || text.size() < p + 1 + kChecksumLength
        || text.size() > kBech32MaxLength)
        return std::nullopt;

    std::string hrp;
    for (char c : text.substr(0, p)) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 33 || code > 126)
            return std::nullopt;
        // Lowered before the checksum, so an all-capitals address verifies like its lower-case
        // form.
        hrp += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::vector<int> values;
    for (char c : text.substr(p + 1)) {
        const int v = charsetIndex((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
        if (v < 0)
            return std::nullopt;
        values.push_back(v);
    }

    std::vector<int> all = _hrpExpand(hrp);
    all.insert(all.end(), values.begin(), values.end());
    if (_polymod(all) != kBech32Constant)
        return std::nullopt;
    values.resize(values.size() - kChecksumLength);
    return std::make_pair(std::move(hrp), std::move(values));
}

std::string segwitEncode(const Bytes &program)
{
    if (!isV0ProgramSize(program.size()))
        throw std::invalid_argument("program must be 20 or 32 bytes");
    // The version is a 5-bit value of its own and must stay out of the regrouping.
    std::vector<int> values{0};
    const std::vector<int> eight(program.begin(), program.end());
    // Cannot be empty: bytes always fit in 8 bits, and padding takes care of leftovers.
    const std::vector<int> five = *convertBits(eight, 8, 5, true);
    values.insert(values.end(), five.begin(), five.end());
    return _encode(kAddressPrefix, values);
}

std::optional<std::pair<int, Bytes>> segwitDecode(std::string_view hrp, std::string_view address)
{
    auto decoded = _decode(address);
    // The decoded prefix is in lower case, so hrp must be given in lower case to match.
    if (!decoded || decoded->first != hrp || decoded->second.empty())
        return std::nullopt;
    const std::vector<int> &values = decoded->second;
    const int version = values[0];
    if (version > kMaxWitnessVersion)
        return std::nullopt;
    const auto program = convertBits(std::vector<int>(values.begin() + 1, values.end()), 5, 8, false);
    if (!program || program->size() < kMinProgram || program->size() > kMaxProgram)
        return std::nullopt;
    if (version == 0 && !isV0ProgramSize(program->size()))
        return std::nullopt;
    if (version != 0)
        return std::nullopt;
    return std::make_pair(0, Bytes(program->begin(), program->end()));
}

} // namespace tamsel::wallet
