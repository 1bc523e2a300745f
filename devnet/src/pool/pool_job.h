// One Stratum job: a block template cut around the extranonces, and the
// parameters of its mining.notify.
#pragma once

#include "chain/block_template.h"

#include <nlohmann/json.hpp>

#include <string>

namespace tamsel::devnet {

inline constexpr std::size_t kExtranonce1Bytes = 4;
inline constexpr std::size_t kExtranonce2Bytes = kExtranonceBytes - kExtranonce1Bytes;

struct PoolJob {
    std::string id;
    BlockTemplate tpl;
    CoinbaseParts parts; // coinb1 ends before extranonce1, coinb2 starts after extranonce2

    PoolJob(std::string jobId, BlockTemplate blockTemplate);

    // [job id, prevhash, coinb1, coinb2, merkle branch, version, nbits, ntime, clean jobs]
    nlohmann::json notifyParams(bool cleanJobs) const;
    std::string ntimeHex() const;

    // The coinbase for the extranonces, in its non-witness form.
    Bytes coinbase(ByteSpan extranonce1, ByteSpan extranonce2) const;
    // The header that the miner hashed for these extranonces and nonce.
    HeaderBytes header(ByteSpan extranonce1, ByteSpan extranonce2, std::uint32_t nonce) const;
    // The whole block behind such a header.
    Block block(ByteSpan extranonce1, ByteSpan extranonce2, std::uint32_t nonce) const;
};

// Big-endian hex of a 32-bit field, as Stratum sends version, nbits and ntime.
std::string hex32(std::uint32_t value);

} // namespace tamsel::devnet
