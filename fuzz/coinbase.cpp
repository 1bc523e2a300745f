// The coinbase reader on any bytes: a coinbase with 1 to 16 outputs of
// non-negative value, or BadCoinbase; the payout split of its outputs is exact.
#include "fuzz_support.h"

#include "mining/coinbase_reader.h"

#include <string>

using namespace tamsel::mining::detail;
using tamsel::Bytes;
using tamsel::fuzz::check;

namespace {

std::string decimal(unsigned __int128 value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Bytes bytes(data, data + size);
    Coinbase coinbase;
    try {
        coinbase = readCoinbase(bytes);
    } catch (const BadCoinbase &) {
        return 0;
    }
    check(!coinbase.outputs.empty() && coinbase.outputs.size() <= 16, "a coinbase has 1 to 16 outputs");
    for (const auto &output : coinbase.outputs)
        check(output.value >= 0, "output values are never negative");

    // The payout check splits the outputs by script; both totals must be exact
    // even where 16 values of up to 2^63 - 1 pass 64 bits.
    const Bytes &script = coinbase.outputs.front().script;
    unsigned __int128 wallet = 0;
    unsigned __int128 foreign = 0;
    for (const auto &output : coinbase.outputs)
        (output.script == script ? wallet : foreign) += static_cast<unsigned __int128>(output.value);
    const auto split = splitOutputs(coinbase, script);
    check(split.wallet.toString() == decimal(wallet) && split.foreign.toString() == decimal(foreign),
          "the split totals are the exact sums");
    check(split.wallet.isZero() == (wallet == 0) && split.foreign.isZero() == (foreign == 0),
          "a total is zero exactly when its sum is");
    return 0;
}
