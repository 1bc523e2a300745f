// Helpers for tests of the devnet's chain: the real hashing library, a
// wallet made from a fixed phrase, mined blocks and signed spends.
#pragma once

#include "chain/block_template.h"
#include "chain/pow_hasher.h"
#include "wallet/wallet.h"

#include <memory>
#include <vector>

namespace tamsel::devnet::testing {

// The project's hashing library as built next to the test programs.
std::shared_ptr<const PowHasher> hasher();

// The chain rules of test mode: every second hash is a block.
ChainParams testParams();

// The wallet of the twelve-word phrase "abandon ... about".
const wallet::Wallet &alice();
// A second wallet, for payments between two addresses.
const wallet::Wallet &bob();

Bytes scriptOf(const wallet::Wallet &w);

// The template's block with a nonce that meets the chain's target.
Block solve(const Chain &chain, const BlockTemplate &tpl);
// Mines `count` blocks paying `script` (with the mempool's transactions) and connects them.
void mineBlocks(Chain &chain, Mempool &mempool, const Bytes &script, int count);

struct Spendable {
    OutPoint point;
    std::int64_t value = 0;
};

// A transaction signed by `owner` that spends the coins and pays the outputs,
// built and signed with the wallet core and read back as the devnet reads it.
Transaction signedSpend(const wallet::Wallet &owner, const std::vector<Spendable> &coins,
                        const std::vector<TxOut> &outputs);

// The coinbase coin of the block at `height` (its first output).
Spendable coinbaseCoin(const Chain &chain, std::int64_t height);

} // namespace tamsel::devnet::testing
