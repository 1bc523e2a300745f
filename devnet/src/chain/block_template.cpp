/*
 * Prepares the next block so that only the coinbase has to be rebuilt for each extranonce.
 * Assembling gathers the mempool's transactions, the reward and a merkle branch; building a block
 * then makes the coinbase, hashes it and folds the branch into a root. Any diversion of the reward
 * must come before the block is built.
 */
#include "chain/block_template.h"

#include <QDateTime>

#include <algorithm>

namespace tamsel::devnet {

BlockTemplate BlockTemplate::assemble(const Chain &chain, const Mempool &mempool, const Bytes &payoutScript)
{
    BlockTemplate t;
    t.height = chain.height() + 1;
    t.transactions = mempool.transactions();
    t.rewardSat = kBlockSubsidySat + mempool.totalFees();
    t.coinbase.height = t.height;
    t.coinbase.payouts = {TxOut{t.rewardSat, payoutScript}};
    t.coinbase.witnessCommitment = witnessCommitment(t.transactions);

    // The coinbase's txid depends on the extranonce and is not known yet. A zero leaf holds its
    // place, which is enough because the branch does not depend on leaf 0.
    std::vector<Hash256> leaves{Hash256{}};
    for (const Transaction &tx : t.transactions)
        leaves.push_back(tx.txid());
    t.coinbaseBranch = merkleBranchOfFirst(std::move(leaves));

    const auto now = static_cast<std::uint32_t>(QDateTime::currentSecsSinceEpoch());
    t.header.version = kBlockVersion;
    t.header.prevHash = chain.tipHash();
    // The chain refuses a block dated before its parent, so a clock behind the tip must not set
    // the time.
    t.header.time = std::max(now, chain.tip().header.time);
    t.header.bits = chain.params().bits;
    return t;
}

void BlockTemplate::divert(const Bytes &script, std::int64_t sat)
{
    // Capped so the first payout cannot go negative: asking for 120 of a reward of 100 moves 100
    // and leaves 0.
    sat = std::min(sat, rewardSat);
    coinbase.payouts.front().value = rewardSat - sat;
    coinbase.payouts.push_back(TxOut{sat, script});
}

Hash256 BlockTemplate::merkleRootFor(ByteSpan coinbaseBytes) const
{
    Hash256 root = doubleSha256(coinbaseBytes);
    for (const Hash256 &step : coinbaseBranch)
        root = hashPair(root, step);
    return root;
}

Block BlockTemplate::block(ByteSpan extranonce) const
{
    Block b;
    b.header = header;
    b.transactions.reserve(transactions.size() + 1);
    b.transactions.push_back(makeCoinbase(coinbase, extranonce));
    b.transactions.insert(b.transactions.end(), transactions.begin(), transactions.end());
    // Merkle leaves are txids, which leave out witness data, so the coinbase is hashed without it.
    b.header.merkleRoot = merkleRootFor(b.transactions.front().serializeWithoutWitness());
    return b;
}

} // namespace tamsel::devnet
