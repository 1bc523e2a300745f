// Data protection on Linux: AES-256-GCM under a random 32-byte key kept in a
// file that only the user can read. The optional entropy is authenticated
// data, so a blob opens only with the entropy it was made with.
//
// Blob: "TSPB", version 1, a 12-byte nonce, the ciphertext, a 16-byte tag.
#pragma once

#ifndef _WIN32

#include "store/dpapi.h"

#include <filesystem>

namespace tamsel::store {

// Name of the key file in the user's data folder.
inline constexpr const char *kProtectionKeyFileName = "protection.key";

class KeyFileProtector final : public DataProtector {
public:
    // The key file is created (mode 0600) on the first protect; unprotect never
    // creates it.
    explicit KeyFileProtector(std::filesystem::path keyFile);

    const std::filesystem::path &keyFile() const { return _keyFile; }

    std::optional<Bytes> protect(const Bytes &data, const std::optional<Bytes> &entropy) override;
    std::optional<Bytes> unprotect(const Bytes &blob, const std::optional<Bytes> &entropy) override;

private:
    std::filesystem::path _keyFile;
};

} // namespace tamsel::store

#endif
