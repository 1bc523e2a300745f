/*
 * Decides whether a transaction may go into a block, reporting a broken rule by throwing
 * TxRejected or, in isFinal, by returning false. checkTransactionShape looks at the transaction
 * alone and belongs before checkInputs, which relies on its limits for output values and on its
 * duplicate check. checkInputs then resolves each input through the lookup and returns the fee.
 * Nothing here changes the coins or the transaction.
 */
#include "chain/validation.h"

#include "chain/params.h"
#include "chain/signature.h"

#include <algorithm>
#include <set>

namespace tamsel::devnet {

namespace {

std::string inputName(std::size_t index)
{
    return "Input " + std::to_string(index);
}

bool isNull(const OutPoint &point)
{
    return point.vout == 0xFFFFFFFF
        && std::all_of(point.txid.begin(), point.txid.end(), [](std::uint8_t b) { return b == 0; });
}

} // namespace

std::string describe(const OutPoint &point)
{
    return toDisplayHex(point.txid) + ":" + std::to_string(point.vout);
}

void checkTransactionShape(const Transaction &tx)
{
    if (tx.inputs.empty())
        throw TxRejected("The transaction has no inputs.");
    if (tx.outputs.empty())
        throw TxRejected("The transaction has no outputs.");
    if (tx.isCoinbase())
        throw TxRejected("A coinbase transaction cannot be broadcast.");
    std::int64_t total = 0;
    for (std::size_t i = 0; i < tx.outputs.size(); ++i) {
        const std::int64_t value = tx.outputs[i].value;
        if (value < 0 || value > kMaxMoneySat)
            throw TxRejected("Output " + std::to_string(i) + " has an impossible value.");
        total += value;
        // Checked after each addition, not once at the end, so the running total never gets beyond
        // twice kMaxMoneySat before the loop stops.
        if (total > kMaxMoneySat)
            throw TxRejected("The outputs add up to more coins than can exist.");
    }
    std::set<OutPoint> seen;
    for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
        const OutPoint &point = tx.inputs[i].prevout;
        // isCoinbase matches only a transaction with a single null input; this catches a null
        // outpoint among several inputs.
        if (isNull(point))
            throw TxRejected(inputName(i) + " spends the null outpoint.");
        if (!seen.insert(point).second)
            throw TxRejected("The transaction spends " + describe(point) + " twice.");
    }
}

std::int64_t checkInputs(const Transaction &tx, const CoinLookup &lookup, std::int64_t spendHeight)
{
    std::int64_t in = 0;
    for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
        const OutPoint &point = tx.inputs[i].prevout;
        const Coin *coin = lookup(point);
        if (!coin)
            throw TxRejected(inputName(i) + " spends " + describe(point)
                             + ", which does not exist or is already spent.");
        if (coin->coinbase) {
            // A coin mined at height 100 has 50 confirmations for a block at height 150.
            const std::int64_t confirmations = spendHeight - coin->height;
            if (confirmations < kCoinbaseMaturity)
                throw TxRejected(inputName(i) + " spends a mined coin that is not mature yet: it has "
                                 + std::to_string(confirmations) + " of the "
                                 + std::to_string(kCoinbaseMaturity) + " confirmations it needs.");
        }
        in += coin->output.value;
        if (in > kMaxMoneySat)
            throw TxRejected("The inputs add up to more coins than can exist.");
        // A segwit signature commits to the amount of the coin it spends, so the value is needed
        // along with the script.
        if (auto problem = p2wpkhSpendProblem(tx, i, coin->output.script, coin->output.value))
            throw TxRejected(*problem);
    }
    std::int64_t out = 0;
    for (const TxOut &o : tx.outputs)
        out += o.value;
    if (out > in)
        throw TxRejected("The outputs (" + std::to_string(out) + " sat) are more than the inputs ("
                         + std::to_string(in) + " sat).");
    return in - out;
}

bool isFinal(const Transaction &tx, std::int64_t spendHeight, std::uint32_t blockTime)
{
    if (tx.lockTime == 0)
        return true;
    // The lock time is a block height below the threshold and a time from there on. The comparison
    // that follows is strict: a lock time of 100 admits the transaction to block 101 but not to
    // block 100, unless every input has the sequence number 0xFFFFFFFF.
    const std::int64_t limit = tx.lockTime < kLockTimeThreshold ? spendHeight : std::int64_t(blockTime);
    if (std::int64_t(tx.lockTime) < limit)
        return true;
    return std::all_of(tx.inputs.begin(), tx.inputs.end(),
                       [](const TxIn &in) { return in.sequence == 0xFFFFFFFF; });
}

} // namespace tamsel::devnet
