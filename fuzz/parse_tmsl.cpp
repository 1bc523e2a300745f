// parseTmsl on any text: an accepted amount lies within 0 .. 2·10^10 coins and
// reads back unchanged from its own formatted form.
#include "fuzz_support.h"

#include "wallet/amount.h"

using namespace tamsel;
using tamsel::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto amount = wallet::parseTmsl(fuzz::asText(data, size));
    if (!amount)
        return 0;
    check(*amount >= 0, "typed amounts are never negative");
    check(*amount < (wallet::kMaxTypedCoins + 1) * wallet::kSatPerCoin, "typed amounts are bounded");
    check(wallet::parseTmsl(wallet::formatTmsl(*amount)) == amount, "a formatted amount reads back");
    return 0;
}
