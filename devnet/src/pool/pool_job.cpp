/*
 * Turns a block template into a Stratum job and rebuilds what a miner hashed from it. The coinbase
 * is split once into a prefix and a suffix; notifyParams sends both, and coinbase puts the
 * extranonces back between them. header and block must use the same extranonces in the same order,
 * or the block would not match the header that was checked.
 */
#include "pool/pool_job.h"

#include <algorithm>

namespace tamsel::devnet {

namespace {

// Stratum sends the previous hash with each 4-byte word reversed in place.
std::string prevHashWords(const Hash256 &internal)
{
    // The bytes 00 01 02 03 04 05 06 07 become 03 02 01 00 07 06 05 04: the words keep their
    // places.
    Hash256 words = internal;
    for (std::size_t i = 0; i < words.size(); i += 4)
        std::reverse(words.begin() + static_cast<std::ptrdiff_t>(i), words.begin() + static_cast<std::ptrdiff_t>(i + 4));
    return toHex(words);
}

Bytes joined(ByteSpan first, ByteSpan second)
{
    Bytes out;
    append(out, first);
    append(out, second);
    return out;
}

} // namespace

std::string hex32(std::uint32_t value)
{
    // Shifts put the high byte first on any machine, so 0x1f03ffff gives "1f03ffff".
    const std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return toHex(bytes);
}

PoolJob::PoolJob(std::string jobId, BlockTemplate blockTemplate)
    : id(std::move(jobId)), tpl(std::move(blockTemplate)), parts(splitCoinbase(tpl.coinbase))
{
}

nlohmann::json PoolJob::notifyParams(bool cleanJobs) const
{
    nlohmann::json branch = nlohmann::json::array();
    for (const Hash256 &step : tpl.coinbaseBranch)
        branch.push_back(toHex(step));
    return nlohmann::json::array({id, prevHashWords(tpl.header.prevHash), toHex(parts.prefix), toHex(parts.suffix),
                                  branch, hex32(static_cast<std::uint32_t>(tpl.header.version)),
                                  hex32(tpl.header.bits), ntimeHex(), cleanJobs});
}

std::string PoolJob::ntimeHex() const
{
    return hex32(tpl.header.time);
}

Bytes PoolJob::coinbase(ByteSpan extranonce1, ByteSpan extranonce2) const
{
    Bytes out = parts.prefix;
    append(out, extranonce1);
    append(out, extranonce2);
    append(out, parts.suffix);
    return out;
}

HeaderBytes PoolJob::header(ByteSpan extranonce1, ByteSpan extranonce2, std::uint32_t nonce) const
{
    BlockHeader h = tpl.header;
    // Changing an extranonce changes the coinbase, so the template's own root no longer applies.
    // Time, version and bits stay those of the job.
    h.merkleRoot = tpl.merkleRootFor(coinbase(extranonce1, extranonce2));
    h.nonce = nonce;
    return h.serialize();
}

Block PoolJob::block(ByteSpan extranonce1, ByteSpan extranonce2, std::uint32_t nonce) const
{
    Block b = tpl.block(joined(extranonce1, extranonce2));
    b.header.nonce = nonce;
    return b;
}

} // namespace tamsel::devnet
