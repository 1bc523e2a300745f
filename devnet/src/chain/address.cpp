/*
 * Translates between address text and output scripts or witness programs by handing both
 * directions to the wallet's own codec.
 */
#include "chain/address.h"

#include "wallet/bech32.h"
#include "wallet/tx.h"

namespace tamsel::devnet {

std::optional<Bytes> scriptForAddress(std::string_view address)
{
    return wallet::addressToScript(address, wallet::kAddressPrefix);
}

std::string addressForProgram(const Bytes &program)
{
    return wallet::segwitEncode(program);
}

} // namespace tamsel::devnet
