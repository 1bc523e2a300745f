/*
 * Turns a pool's notify into the header bytes to hash and the targets a hash is held against. A
 * job and its extranonces give the coinbase, the coinbase and the branch give the merkle root, and
 * the root completes the header. fromNotify checks the length of the fixed-size fields, and
 * buildHeader relies on that because it copies them to fixed offsets unchecked. Both target
 * formulas end in a TargetValue, which targetToBe32 writes out as 32 bytes.
 */
#include "mining/stratum/wire.h"

#include "mining/work_check.h"
#include "wallet/crypto_utils.h"
#include "wallet/tx.h"

#include <cmath>
#include <limits>
#include <optional>

namespace tamsel::stratum {

namespace {

constexpr std::size_t kHashSize = 32;
constexpr std::size_t kWordSize = 4;

// Header layout: version, previous hash, merkle root, time, bits, nonce.
constexpr std::size_t kVersionAt = 0;
constexpr std::size_t kPrevHashAt = 4;
constexpr std::size_t kMerkleRootAt = 36;
constexpr std::size_t kTimeAt = 68;
constexpr std::size_t kBitsAt = 72;

constexpr double kDifficultyOneDivisor = 65536.0;
constexpr double kWordRange = 4294967296.0;       // 2^32
constexpr double kDifficultyOneWord = 4294901760.0; // 0xFFFF0000
constexpr int kShareTargetWords = 6;

[[noreturn]] void refuse(const std::string &message)
{
    throw StratumFormatError("mining.notify " + message);
}

// One hex field of the notify; `size` is the byte length it must have, if any.
Bytes readHex(const nlohmann::json &value, const std::string &name, std::optional<std::size_t> size)
{
    if (!value.is_string())
        refuse(name + " is not a string");
    const auto &text = value.get_ref<const std::string &>();
    if (text.size() % 2 != 0)
        refuse(name + " is odd-length");
    Bytes bytes;
    try {
        bytes = mining::hexBytes(text);
    } catch (const mining::HexFormatError &) {
        refuse(name + " is not hex");
    }
    // Without a wanted size any length passes, as for the two coinbase halves.
    if (size && bytes.size() != *size)
        refuse(name + " is " + std::to_string(bytes.size()) + " bytes, want " + std::to_string(*size));
    return bytes;
}

// Overwrites in place with no bounds check: `at` plus the field's length must stay within the
// header.
void place(Bytes &header, std::size_t at, const Bytes &bytes)
{
    std::copy(bytes.begin(), bytes.end(), header.begin() + static_cast<std::ptrdiff_t>(at));
}

} // namespace

std::uint32_t StratumJob::nbits() const
{
    const Bytes bytes = mining::hexBytes(nbitsHex);
    std::uint32_t value = 0;
    // The first byte is the most significant: "1d00ffff" gives 0x1D00FFFF.
    for (std::uint8_t b : bytes)
        value = (value << 8) | b;
    return value;
}

StratumJob StratumJob::fromNotify(const nlohmann::json &params)
{
    // Anything but an array counts as 0 params, so the indexing below is reached only with at
    // least nine elements; further ones are ignored.
    const std::size_t count = params.is_array() ? params.size() : 0;
    if (count < kNotifyParamCount)
        refuse("has " + std::to_string(count) + " params");
    if (!params[4].is_array())
        refuse("merkle branch is not a list");

    StratumJob job;
    for (const auto &step : params[4])
        job.merkleBranch.push_back(readHex(step, "merkle branch step", kHashSize));
    if (!params[0].is_string())
        refuse("job id is not a string");
    job.jobId = params[0].get<std::string>();
    // Decoding and encoding again settles the letter case, so jobs that differ only in the case of
    // these hex fields compare equal.
    job.prevHashHex = wallet::bytesToHex(readHex(params[1], "prevhash", kHashSize));
    job.coinb1 = readHex(params[2], "coinb1", std::nullopt);
    job.coinb2 = readHex(params[3], "coinb2", std::nullopt);
    job.versionHex = wallet::bytesToHex(readHex(params[5], "version", kWordSize));
    job.nbitsHex = wallet::bytesToHex(readHex(params[6], "nbits", kWordSize));
    job.ntimeHex = wallet::bytesToHex(readHex(params[7], "ntime", kWordSize));
    // Parameter 8, the clean-jobs flag, changes nothing: every job replaces the last.
    return job;
}

// Moves trailing zero bits from the mantissa into the shift, which leaves one form per value: 12
// with shift 0 becomes 3 with shift 2. Zero has to return first, since the loop would never reach
// a set bit.
TargetValue TargetValue::of(std::uint64_t mantissa, unsigned shift)
{
    if (mantissa == 0)
        return TargetValue{};
    while ((mantissa & 1) == 0) {
        mantissa >>= 1;
        ++shift;
    }
    return TargetValue{mantissa, shift};
}

Bytes buildCoinbase(const StratumJob &job, const Bytes &extranonce1, const Bytes &extranonce2)
{
    Bytes coinbase;
    coinbase.reserve(job.coinb1.size() + extranonce1.size() + extranonce2.size() + job.coinb2.size());
    coinbase.insert(coinbase.end(), job.coinb1.begin(), job.coinb1.end());
    coinbase.insert(coinbase.end(), extranonce1.begin(), extranonce1.end());
    coinbase.insert(coinbase.end(), extranonce2.begin(), extranonce2.end());
    coinbase.insert(coinbase.end(), job.coinb2.begin(), job.coinb2.end());
    return coinbase;
}

// The coinbase is the first leaf of the tree, so the running hash is the left half at each level
// and the branch step the right. With an empty branch the root is the coinbase hash itself.
Bytes merkleRoot(const Bytes &coinbase, const std::vector<Bytes> &branch)
{
    Bytes root = wallet::sha256d(coinbase);
    for (const Bytes &step : branch) {
        Bytes joined = root;
        joined.insert(joined.end(), step.begin(), step.end());
        root = wallet::sha256d(joined);
    }
    return root;
}

Bytes rev4(const Bytes &bytes)
{
    Bytes out(bytes.size(), 0);
    // The bound admits whole groups only: 01 02 03 04 05 becomes 04 03 02 01 00.
    for (std::size_t at = 0; at + kWordSize <= bytes.size(); at += kWordSize) {
        for (std::size_t i = 0; i < kWordSize; ++i)
            out[at + i] = bytes[at + kWordSize - 1 - i];
    }
    return out;
}

Bytes buildHeader(const StratumJob &job, const Bytes &root)
{
    Bytes header(kHeaderSize, 0);
    place(header, kVersionAt, rev4(mining::hexBytes(job.versionHex)));
    place(header, kPrevHashAt, rev4(mining::hexBytes(job.prevHashHex)));
    // The root goes in as hashed, already in header byte order; the other fields arrive with their
    // words reversed and need rev4.
    place(header, kMerkleRootAt, root);
    place(header, kTimeAt, rev4(mining::hexBytes(job.ntimeHex)));
    place(header, kBitsAt, rev4(mining::hexBytes(job.nbitsHex)));
    return header;
}

TargetValue targetFromNbits(std::uint32_t nbits)
{
    const unsigned exponent = nbits >> 24;
    const std::uint64_t mantissa = nbits & 0x7FFFFFu;
    // The exponent is the target's length in bytes, three of which the mantissa covers: 0x1D00FFFF
    // has exponent 29, so 0xFFFF is shifted left by 8 · 26 = 208 bits.
    if (exponent > 3)
        return TargetValue::of(mantissa, 8 * (exponent - 3));
    // A short target loses low mantissa bytes instead: 0x02123456 gives 0x1234. Exponent 0 shifts
    // out all 23 bits and gives zero.
    return TargetValue::of(mantissa >> (8 * (3 - exponent)));
}

TargetValue shareTarget(double difficulty)
{
    double x = difficulty / kDifficultyOneDivisor;
    int words = kShareTargetWords;
    // Each division by 2^32 is paid for with one 32-bit word less in the final shift, which keeps
    // the quotient large enough to hold its precision. Difficulty 65536 gives x = 1 and stays at
    // six words, a target of 0xFFFF · 2^208. Difficulty 131072 gives x = 2, which becomes 2^-31
    // with five words, a target of 0xFFFF · 2^207, exactly half.
    while (words > 0 && x > 1.0) {
        x /= kWordRange;
        --words;
    }
    const double quotient = std::trunc(kDifficultyOneWord / x);
    // The formula yields a signed 64-bit quotient; a negative one (never passed
    // by the engine) is a target of zero.
    std::uint64_t q = 0;
    // Converting a double that the integer cannot hold is undefined, so large quotients are capped
    // before the cast. A difficulty of 0 divides to infinity and is capped here too.
    if (quotient >= 9223372036854775808.0) // 2^63: beyond the signed range
        q = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    else if (quotient > 0)
        q = static_cast<std::uint64_t>(quotient);
    return TargetValue::of(q, static_cast<unsigned>(32 * words));
}

Bytes targetToBe32(const TargetValue &target)
{
    Bytes out(kTargetSize, 0);
    for (unsigned bit = 0; bit < 64; ++bit) {
        if (((target.mantissa >> bit) & 1) == 0)
            continue;
        // Bit 0 belongs to the last byte. With mantissa 0xFFFF and shift 208, positions 208 to 223
        // fill bytes 5 and 4; positions from 256 up do not fit and are dropped.
        const std::uint64_t position = static_cast<std::uint64_t>(target.shift) + bit;
        if (position >= 8 * kTargetSize)
            continue;
        out[kTargetSize - 1 - position / 8] |= static_cast<std::uint8_t>(1u << (position % 8));
    }
    return out;
}

nlohmann::json submitParams(const std::string &worker, const StratumJob &job, std::uint32_t nonce,
                            const Bytes &extranonce2)
{
    // Spelled out byte by byte, so the result does not depend on the host's byte order: 0x12345678
    // is sent as "78563412".
    const Bytes nonceLe{static_cast<std::uint8_t>(nonce), static_cast<std::uint8_t>(nonce >> 8),
                        static_cast<std::uint8_t>(nonce >> 16), static_cast<std::uint8_t>(nonce >> 24)};
    return nlohmann::json::array(
        {worker, job.jobId, wallet::bytesToHex(extranonce2), job.ntimeHex, wallet::bytesToHex(nonceLe)});
}

} // namespace tamsel::stratum
