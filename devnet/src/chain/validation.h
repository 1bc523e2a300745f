// The rules a transaction must meet to enter the mempool or a block.
#pragma once

#include "chain/coin.h"

#include <cstdint>
#include <stdexcept>

namespace tamsel::devnet {

// A transaction that breaks a rule; the message says which, as a sentence.
class TxRejected : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks that need nothing but the transaction: inputs and outputs present,
// values in range, no coin spent twice, not a coinbase.
void checkTransactionShape(const Transaction &tx);

// Checks every input against the coins: it exists and is unspent, a coinbase
// coin is mature at `spendHeight` (the height of the block it would enter),
// and its signature verifies. Returns the fee (inputs minus outputs).
std::int64_t checkInputs(const Transaction &tx, const CoinLookup &lookup, std::int64_t spendHeight);

// Whether the lock time lets the transaction into the block at `spendHeight`
// dated `blockTime`.
bool isFinal(const Transaction &tx, std::int64_t spendHeight, std::uint32_t blockTime);

// "txid:vout" in display order, as messages name a coin.
std::string describe(const OutPoint &point);

} // namespace tamsel::devnet
