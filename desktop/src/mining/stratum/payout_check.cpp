/*
 * Judges an assembled coinbase in stages, and the first one that fails returns a one-line reason:
 * no bytes, bytes the reader cannot parse, no value to the wallet script, value to another script.
 * Height, id and paid sum are filled in only after the last stage, so a refused verdict keeps
 * their defaults.
 */
#include "mining/stratum/payout_check.h"

#include "mining/coinbase_reader.h"
#include "wallet/crypto_utils.h"
#include "wallet/tx.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tamsel::stratum {

namespace {

CoinbaseCheck refused(std::string problem)
{
    CoinbaseCheck check;
    check.problem = std::move(problem);
    return check;
}

// The total as a 64-bit count; a total no valid block could carry saturates.
std::int64_t asSat(const mining::detail::SatTotal &total)
{
    // Goes through decimal text because from_chars reports a total beyond 64 bits as an error,
    // where a plain conversion could wrap.
    const std::string digits = total.toString();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range)
        return std::numeric_limits<std::int64_t>::max();
    return value;
}

} // namespace

CoinbaseCheck checkCoinbase(const Bytes &coinbase, const Bytes &walletScript)
{
    if (coinbase.empty())
        return refused("no coinbase");

    mining::detail::Coinbase read;
    try {
        read = mining::detail::readCoinbase(coinbase);
    } catch (const mining::detail::BadCoinbase &fault) {
        return refused(fault.what());
    }

    const auto split = mining::detail::splitOutputs(read, walletScript);
    if (split.wallet.isZero())
        return refused("coinbase does not pay this wallet");
    // Judged by value, so an output of 0 sat to another script does not cause a refusal.
    if (!split.foreign.isZero())
        return refused("coinbase pays " + split.foreign.toString() + " sat to another script");

    CoinbaseCheck check;
    check.height = read.height;
    check.txid = detail::_txidDisplay(coinbase);
    check.paid = asSat(split.wallet);
    return check;
}

namespace detail {

std::string _txidDisplay(const Bytes &coinbase)
{
    Bytes id = wallet::sha256d(coinbase);
    std::reverse(id.begin(), id.end());
    return wallet::bytesToHex(id);
}

} // namespace detail

} // namespace tamsel::stratum
