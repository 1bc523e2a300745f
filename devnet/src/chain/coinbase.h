// Coinbase transactions: BIP34 height, room for an extranonce, the payouts and
// the BIP141 witness commitment.
#pragma once

#include "chain/transaction.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace tamsel::devnet {

// The extranonce the devnet leaves in every coinbase's scriptSig; the pool
// splits it into the connection's extranonce1 and the miner's extranonce2.
inline constexpr std::size_t kExtranonceBytes = 8;

struct CoinbasePlan {
    std::int64_t height = 0;
    std::vector<TxOut> payouts;       // the paying outputs; the commitment follows them
    Hash256 witnessCommitment{};
};

// The coinbase's non-witness bytes are prefix + extranonce + suffix.
struct CoinbaseParts {
    Bytes prefix;
    Bytes suffix;
};

Transaction makeCoinbase(const CoinbasePlan &plan, ByteSpan extranonce);
CoinbaseParts splitCoinbase(const CoinbasePlan &plan);

// The commitment over the wtxids of the block's other transactions (the
// coinbase counts as zero) and the all-zero witness reserved value.
Hash256 witnessCommitment(const std::vector<Transaction> &others);
// The commitment a coinbase carries in its last commitment output, if any.
std::optional<Hash256> findWitnessCommitment(const Transaction &coinbase);

} // namespace tamsel::devnet
