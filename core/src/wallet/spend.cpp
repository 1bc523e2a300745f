/*
 * Builds a payment in order: decode the address, rank the spendable coins, choose coins while
 * settling amount and change, then sign. The fee is never written into the transaction; it is
 * whatever the inputs hold beyond the outputs. Inputs and change share the wallet's own script, so
 * one private key signs for every input.
 */
#include "wallet/spend.h"

#include "wallet/amount.h"
#include "wallet/bech32.h"
#include "wallet/text.h"
#include "wallet/tx.h"

#include <algorithm>
#include <limits>

namespace tamsel::wallet {

namespace {

std::int64_t estimateVb(std::size_t inputs, std::size_t outputs)
{
    // One input and two outputs come to 11 + 68 + 62 = 141 virtual bytes.
    return kTxOverheadVb + kInputVb * static_cast<std::int64_t>(inputs)
           + kOutputVb * static_cast<std::int64_t>(outputs);
}

// The pointers refer into `coins`, which must outlive the result unchanged. The stable sort keeps
// coins of equal value in report order, so the same report gives the same choice.
std::vector<const api::Utxo *> spendableLargestFirst(const std::vector<api::Utxo> &coins)
{
    std::vector<const api::Utxo *> out;
    for (const api::Utxo &coin : coins)
        if (coin.isSpendable())
            out.push_back(&coin);
    std::stable_sort(out.begin(), out.end(),
                     [](const api::Utxo *a, const api::Utxo *b) { return a->valueSat > b->valueSat; });
    return out;
}

TxIn inputFor(const api::Utxo &coin, const Bytes &script)
{
    // Checked before the cast, which would otherwise wrap a bad index round to a different output.
    if (coin.vout < 0 || coin.vout > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("coin output index out of range");
    TxIn in;
    in.txid = coin.txid;
    in.vout = static_cast<std::uint32_t>(coin.vout);
    in.value = coin.valueSat;
    in.prevScript = script;
    in.sequence = kTxSequence;
    return in;
}

} // namespace

int64_t effectiveFeerate(int64_t rate)
{
    return std::clamp(rate, kMinFeerate, kMaxFeerate);
}

SpendPlan buildSpend(int64_t amountSat, int64_t feerateSatVb, bool sweep, std::string_view recipient,
                     const std::vector<api::Utxo> &coins, const Wallet &wallet)
{
    const std::optional<Bytes> payScript = addressToScript(trimWhitespace(recipient), kAddressPrefix);
    if (!payScript)
        throw SpendException("That is not a valid " + wallet.hrp() + "1\u2026 address.");

    const std::int64_t rate = effectiveFeerate(feerateSatVb);
    const Bytes changeScript = p2wpkhScript(wallet.keyHash());

    const std::vector<const api::Utxo *> spendable = spendableLargestFirst(coins);
    std::int64_t available = 0;
    for (const api::Utxo *coin : spendable)
        available += coin->valueSat;
    if (spendable.empty())
        throw SpendException(
            "No spendable coins yet. Mined coins need 100 confirmations before they can be spent.");

    std::int64_t amount = 0;
    std::int64_t change = 0;
    std::int64_t sum = 0;
    std::size_t taken = 0;
    if (sweep) {
        taken = spendable.size();
        sum = available;
        // A sweep has one output and no change. A single coin of 10000 at rate 2 pays 2 * 110 =
        // 220 and sends 9780.
        amount = available - rate * estimateVb(taken, 1);
        if (amount < kMinOutputSat)
            throw SpendException("Balance is too small to cover the network fee.");
    } else {
        amount = amountSat;
        if (amount < kMinOutputSat)
            throw SpendException("Amount is too small to send.");
        // Also keeps the sums below from overflowing for absurd amounts.
        if (amount > available)
            throw SpendException("Not enough spendable balance (" + formatSat(available) + " available).");
        bool enoughWithChange = false;
        // Each coin taken also raises the fee by its own input. For 10000 at rate 1 from coins of
        // 8000 and 3000, the first falls short of 10141; both give 11000 against 10209, leaving
        // 791 as change.
        while (taken < spendable.size() && !enoughWithChange) {
            sum += spendable[taken++]->valueSat;
            enoughWithChange = sum >= amount + rate * estimateVb(taken, 2);
        }
        // With all coins taken, the payment may still fit without a change output: a coin of 10120
        // misses 10141 but covers 10110, so 10000 is sent with a fee of 120.
        if (!enoughWithChange && sum < amount + rate * estimateVb(taken, 1))
            throw SpendException("Not enough spendable balance (" + formatSat(available) + " available).");
        change = sum - amount - rate * estimateVb(taken, 2);
        // Also catches the negative value left when only the fee without change was covered.
        // Change below the minimum is dropped and so goes to the fee.
        if (change < kMinOutputSat)
            change = 0;
    }

    Transaction tx;
    for (std::size_t i = 0; i < taken; ++i)
        tx.inputs.push_back(inputFor(*spendable[i], changeScript));
    tx.outputs.push_back({amount, *payScript});
    if (change > 0)
        tx.outputs.push_back({change, changeScript});

    // Signing gets one key per input, in input order; here they are all the same key.
    const std::vector<SecureBytes> keys(taken, wallet.privKey());
    tx.sign(keys);
    return SpendPlan{bytesToHex(tx.serialize()), tx.txid(), amount, sum - amount - change};
}

} // namespace tamsel::wallet
