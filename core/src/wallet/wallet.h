// The open wallet: the recovery phrase and the one key pair and receive
// address derived from it.
#pragma once

#include "wallet/bytes.h"
#include "wallet/secure_bytes.h"

#include <string>
#include <string_view>
#include <vector>

namespace tamsel::wallet {

// Path of the wallet's one key: the first receive key of the first BIP84 account.
inline constexpr std::string_view kReceivePath = "m/84'/0'/0'/0/0";

// Every field is derived again from the phrase each time a wallet is built;
// nothing else is ever stored.
//
// Move-only on purpose: a copy would be one more copy of the phrase and key
// in memory. The phrase and the key are wiped when the wallet goes.
class Wallet {
public:
    // Derives the key, public key, key hash and address. The phrase is kept
    // exactly as given (the wallet store hands over a normalized phrase).
    static Wallet fromMnemonic(const std::string &phrase);

    Wallet(Wallet &&other) noexcept;
    Wallet &operator=(Wallet &&other) noexcept;
    Wallet(const Wallet &) = delete;
    Wallet &operator=(const Wallet &) = delete;
    ~Wallet();

    const std::string &mnemonic() const noexcept { return _mnemonic; }
    const std::string &hrp() const noexcept { return _hrp; }
    const SecureBytes &privKey() const noexcept { return _privKey; } // 32 bytes, big-endian
    const Bytes &publicKey() const noexcept { return _publicKey; }   // 33 bytes, compressed
    const Bytes &keyHash() const noexcept { return _keyHash; }       // 20 bytes
    const std::string &address() const noexcept { return _address; }

    // The phrase split at single spaces.
    std::vector<std::string> words() const;

private:
    Wallet() = default;
    void wipe() noexcept;

    std::string _mnemonic;
    std::string _hrp;
    SecureBytes _privKey;
    Bytes _publicKey;
    Bytes _keyHash;
    std::string _address;
};

} // namespace tamsel::wallet
