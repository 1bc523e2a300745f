#include "mining/stratum/payout_check.h"

#include "mining/coinbase_reader.h"
#include "wallet/crypto_utils.h"
#include "wallet/tx.h"

#include <algorithm>
#include <limits>

namespace tamsel::stratum {

namespace {

CoinbaseCheck refused(std::string problem)
{
    CoinbaseCheck check;
    check.problem = std::move(problem);
    return check;
}

using Total = unsigned __int128;

std::string decimal(Total value)
{
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

} // namespace

CoinbaseCheck checkCoinbase(const Bytes &coinbase, const Bytes &walletScript)
{
    if (coinbase.empty())
        return refused("no coinbase");

    mining::Coinbase read;
    try {
        read = mining::readCoinbase(coinbase);
    } catch (const mining::BadCoinbase &fault) {
        return refused(fault.what());
    }

    // Up to sixteen outputs of up to 2^63 - 1 sat each: the totals are kept in
    // 128 bits, so that no set of outputs can wrap a total around to zero.
    Total walletTotal = 0;
    Total foreignTotal = 0;
    for (const auto &output : read.outputs) {
        const auto value = static_cast<Total>(output.value);
        if (output.script == walletScript)
            walletTotal += value;
        else
            foreignTotal += value;
    }
    if (walletTotal == 0)
        return refused("coinbase does not pay this wallet");
    if (foreignTotal != 0)
        return refused("coinbase pays " + decimal(foreignTotal) + " sat to another script");

    CoinbaseCheck check;
    check.height = read.height;
    check.txid = detail::_txidDisplay(coinbase);
    constexpr auto kMaxPaid = static_cast<Total>(std::numeric_limits<std::int64_t>::max());
    check.paid = static_cast<std::int64_t>(std::min(walletTotal, kMaxPaid));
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
