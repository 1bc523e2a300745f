// Transactions accepted by broadcast and waiting for the next block.
#pragma once

#include "chain/chain.h"
#include "chain/validation.h"

#include <set>
#include <vector>

namespace tamsel::devnet {

// Bounds the memory and the size of the next block.
inline constexpr std::size_t kMaxMempoolTransactions = 5'000;

class Mempool {
public:
    struct Entry {
        Transaction tx;
        Hash256 txid{};
        std::int64_t fee = 0;
    };

    // Validates the transaction fully against the chain's coins and this
    // pool's spends and keeps it. A transaction already waiting is accepted
    // again without change. TxRejected when it breaks a rule.
    Hash256 accept(const Transaction &tx, const Chain &chain);

    // After a new block: drops what it mined and what no longer fits the coins.
    void revalidate(const Chain &chain);

    bool spends(const OutPoint &point) const { return _spent.count(point) != 0; }
    const Transaction *find(const Hash256 &txid) const;
    const std::vector<Entry> &entries() const { return _entries; }
    std::vector<Transaction> transactions() const;
    std::int64_t totalFees() const;

private:
    Hash256 check(const Transaction &tx, const Chain &chain, std::int64_t &fee) const;

    std::vector<Entry> _entries; // in the order they arrived
    std::set<OutPoint> _spent;
};

} // namespace tamsel::devnet
