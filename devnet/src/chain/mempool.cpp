/*
 * Keeps the transactions that wait for a block, together with the set of coins they spend. Both
 * accept and revalidate pass each transaction through check, which changes nothing in the pool,
 * and record its inputs and entry only after it succeeds. The two collections must change
 * together, or conflicts would be missed or invented.
 */
#include "chain/mempool.h"

#include <QDateTime>

#include <algorithm>

namespace tamsel::devnet {

Hash256 Mempool::accept(const Transaction &tx, const Chain &chain)
{
    const Hash256 txid = tx.txid();
    // This comes before the size limit and check: a repeated broadcast succeeds even when the pool
    // is full, and check would reject it for spending its own recorded inputs.
    if (find(txid))
        return txid;
    if (_entries.size() >= kMaxMempoolTransactions)
        throw TxRejected("The mempool is full; mine a block and try again.");
    std::int64_t fee = 0;
    check(tx, chain, fee);
    for (const TxIn &in : tx.inputs)
        _spent.insert(in.prevout);
    _entries.push_back(Entry{tx, txid, fee});
    return txid;
}

Hash256 Mempool::check(const Transaction &tx, const Chain &chain, std::int64_t &fee) const
{
    checkTransactionShape(tx);
    // The transaction is judged as part of the next block, so lock time and coin rules use the
    // height after the tip.
    const std::int64_t spendHeight = chain.height() + 1;
    const auto now = static_cast<std::uint32_t>(QDateTime::currentSecsSinceEpoch());
    if (!isFinal(tx, spendHeight, std::max(now, chain.tip().header.time)))
        throw TxRejected("The transaction's lock time has not passed yet.");
    for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
        if (spends(tx.inputs[i].prevout))
            throw TxRejected("Input " + std::to_string(i) + " spends " + describe(tx.inputs[i].prevout)
                             + ", which a transaction in the mempool already spends.");
    }
    const CoinSet &coins = chain.coins();
    // The lookup offers the chain's coins and not the outputs of waiting transactions. The fee
    // comes back in satoshis.
    fee = checkInputs(tx, [&coins](const OutPoint &p) { return coins.find(p); }, spendHeight);
    const auto vsize = static_cast<std::int64_t>(tx.vsize());
    // At 1 sat per vbyte, a transaction of 141 vbytes must pay at least 141 sat.
    const std::int64_t minimum = vsize * chain.params().minRelayFeeSatPerVb;
    if (fee < minimum)
        throw TxRejected("The fee of " + std::to_string(fee) + " sat is below the minimum of "
                         + std::to_string(minimum) + " sat for " + std::to_string(vsize) + " vbytes.");
    return tx.txid();
}

void Mempool::revalidate(const Chain &chain)
{
    std::vector<Entry> waiting;
    // The pool must be empty before rechecking, or every entry would conflict with its own spends.
    // Entries return in arrival order, so an earlier one keeps its claim on a coin.
    waiting.swap(_entries);
    _spent.clear();
    for (Entry &entry : waiting) {
        try {
            std::int64_t fee = 0;
            check(entry.tx, chain, fee);
            for (const TxIn &in : entry.tx.inputs)
                _spent.insert(in.prevout);
            entry.fee = fee;
            _entries.push_back(std::move(entry));
        } catch (const TxRejected &) {
            // Mined in the new block, or in conflict with it: gone from the pool.
        }
    }
}

// The pointer leads into the entry list, so use it before the next accept or revalidate.
const Transaction *Mempool::find(const Hash256 &txid) const
{
    const auto it = std::find_if(_entries.begin(), _entries.end(),
                                 [&txid](const Entry &e) { return e.txid == txid; });
    return it == _entries.end() ? nullptr : &it->tx;
}

std::vector<Transaction> Mempool::transactions() const
{
    std::vector<Transaction> txs;
    txs.reserve(_entries.size());
    for (const Entry &e : _entries)
        txs.push_back(e.tx);
    return txs;
}

std::int64_t Mempool::totalFees() const
{
    std::int64_t total = 0;
    for (const Entry &e : _entries)
        total += e.fee;
    return total;
}

} // namespace tamsel::devnet
