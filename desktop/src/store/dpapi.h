// Protecting the wallet file's bytes for the logged-in user: the Windows
// data-protection service on Windows, a per-user AES-256-GCM key on Linux.
// Both sit behind DataProtector, so the store's logic runs anywhere.
#pragma once

#include "wallet/bytes.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace tamsel::store {

inline constexpr const char *kProtectFailedMessage = "CryptProtectData failed";
inline constexpr const char *kUnprotectFailedMessage =
    "CryptUnprotectData failed - blob is corrupt, wrapped with other entropy, or belongs to a different "
    "Windows user";

// A stored wallet that cannot be used: protection refused the bytes, or they
// are not a recovery phrase. what() is "WalletStoreCorruptError: " + message.
class WalletStoreCorruptError : public std::runtime_error {
public:
    explicit WalletStoreCorruptError(const std::string &message);
    const std::string &message() const { return _message; }

private:
    std::string _message;
};

// Ties bytes to the current user, without ever showing a prompt.
class DataProtector {
public:
    virtual ~DataProtector() = default;

    // The protected blob, or none when protection failed. A blob made with
    // entropy opens only with the same entropy, one made without only without.
    virtual std::optional<Bytes> protect(const Bytes &data, const std::optional<Bytes> &entropy) = 0;

    // The plain bytes, or none when the blob is refused: damaged, made with
    // other entropy (or with entropy when none is given, and the reverse), or
    // made for another user. File-system trouble is thrown, not refused.
    virtual std::optional<Bytes> unprotect(const Bytes &blob, const std::optional<Bytes> &entropy) = 0;
};

// The running platform's protector.
DataProtector &systemDataProtector();

// Throws std::runtime_error "CryptProtectData failed" when protection fails.
Bytes dpapiProtect(DataProtector &protector, const Bytes &data, const Bytes &entropy);

// Throws WalletStoreCorruptError with kUnprotectFailedMessage when the blob is refused.
Bytes dpapiUnprotect(DataProtector &protector, const Bytes &blob,
                     const std::optional<Bytes> &entropy = std::nullopt);

} // namespace tamsel::store
