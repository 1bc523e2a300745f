// The next block as a miner sees it: everything but the extranonce and the nonce.
#pragma once

#include "chain/coinbase.h"
#include "chain/mempool.h"

#include <vector>

namespace tamsel::devnet {

struct BlockTemplate {
    std::int64_t height = 0;
    std::int64_t rewardSat = 0;              // subsidy plus the fees of the transactions
    CoinbasePlan coinbase;
    std::vector<Transaction> transactions;   // the mempool's, after the coinbase
    std::vector<Hash256> coinbaseBranch;     // links the coinbase's txid to the merkle root
    BlockHeader header;                      // merkle root and nonce still to fill in

    // Builds on the chain's tip with every waiting transaction, paying the
    // whole reward to `payoutScript`.
    static BlockTemplate assemble(const Chain &chain, const Mempool &mempool, const Bytes &payoutScript);

    // Moves `sat` of the reward to another script (a pool that keeps a fee).
    void divert(const Bytes &script, std::int64_t sat);

    // The block with this extranonce in its coinbase and the header's merkle root set.
    Block block(ByteSpan extranonce) const;
    // The merkle root for a coinbase given by its non-witness bytes.
    Hash256 merkleRootFor(ByteSpan coinbaseBytes) const;
};

} // namespace tamsel::devnet
