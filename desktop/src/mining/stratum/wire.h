// Stratum job assembly: reading a job from mining.notify, building its coinbase,
// merkle root and block header, the share and network targets, and the
// parameters of mining.submit. Pure functions, no state, no network.
#pragma once

#include "wallet/bytes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamsel::stratum {

inline constexpr std::size_t kHeaderSize = 80;
inline constexpr std::size_t kTargetSize = 32;
inline constexpr std::size_t kNotifyParamCount = 9;

// A mining.notify that cannot be read; the message is a one-line reason.
class StratumFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One job of the pool, validated; hex fields are re-encoded in lower case.
struct StratumJob {
    std::string jobId;
    std::string prevHashHex;       // 32 bytes as sent (each 4-byte word reversed)
    Bytes coinb1;
    Bytes coinb2;
    std::vector<Bytes> merkleBranch; // 32-byte steps, leaf level first
    std::string versionHex;        // 4 bytes
    std::string nbitsHex;          // 4 bytes
    std::string ntimeHex;          // 4 bytes

    // The difficulty bits as a number.
    std::uint32_t nbits() const;

    // Reads the params array of a mining.notify; throws StratumFormatError.
    static StratumJob fromNotify(const nlohmann::json &params);

    bool operator==(const StratumJob &) const = default;
};

// An unsigned integer of any size, kept as mantissa · 2^shift (the form both
// target formulas produce), normalised so that equal values compare equal.
struct TargetValue {
    std::uint64_t mantissa = 0;
    unsigned shift = 0;

    static TargetValue of(std::uint64_t mantissa, unsigned shift = 0);
    bool operator==(const TargetValue &) const = default;
};

// coinb1 | extranonce1 | extranonce2 | coinb2.
Bytes buildCoinbase(const StratumJob &job, const Bytes &extranonce1, const Bytes &extranonce2);

// sha256d of the coinbase folded with each branch step, in internal byte order.
Bytes merkleRoot(const Bytes &coinbase, const std::vector<Bytes> &branch);

// The 80-byte header the workers hash, with nonce 0.
Bytes buildHeader(const StratumJob &job, const Bytes &merkleRoot);

// Every complete 4-byte group reversed in place; a short final group becomes zeros.
Bytes rev4(const Bytes &bytes);

// The network target of compact difficulty bits (the sign bit is dropped).
TargetValue targetFromNbits(std::uint32_t nbits);

// The share target of a pool difficulty (positive), computed in double precision.
TargetValue shareTarget(double difficulty);

// The low 256 bits of a target, most significant byte first.
Bytes targetToBe32(const TargetValue &target);

// [worker, jobId, extranonce2 hex, ntime, nonce as little-endian hex].
nlohmann::json submitParams(const std::string &worker, const StratumJob &job, std::uint32_t nonce,
                            const Bytes &extranonce2);

} // namespace tamsel::stratum
