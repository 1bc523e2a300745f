/*
 * Turns a protector's empty result into an exception: a plain runtime_error when protecting,
 * WalletStoreCorruptError when unprotecting. Whatever the protector itself throws passes through
 * unchanged.
 */
#include "store/dpapi.h"

namespace tamsel::store {

// Only what() carries the prefix; message() returns the bare text.
WalletStoreCorruptError::WalletStoreCorruptError(const std::string &message)
    : std::runtime_error("WalletStoreCorruptError: " + message), _message(message)
{
}

Bytes dpapiProtect(DataProtector &protector, const Bytes &data, const Bytes &entropy)
{
    auto blob = protector.protect(data, entropy);
    if (!blob)
        throw std::runtime_error(kProtectFailedMessage);
    return std::move(*blob);
}

Bytes dpapiUnprotect(DataProtector &protector, const Bytes &blob, const std::optional<Bytes> &entropy)
{
    auto data = protector.unprotect(blob, entropy);
    if (!data)
        throw WalletStoreCorruptError(kUnprotectFailedMessage);
    return std::move(*data);
}

} // namespace tamsel::store
