// What the screens need of the wallet file store: load the stored wallet,
// create or restore one, and wipe it. The protected file store implements it.
#pragma once

#include "wallet/wallet.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace tamsel::app {

// The stored wallet exists but is not usable: the data protection refused its
// bytes, or they are not a valid recovery phrase.
class WalletCorruptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The recovery phrase typed for a restore is not valid; what() is the reason.
class InvalidPhraseError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class WalletStorage {
public:
    virtual ~WalletStorage() = default;

    // The stored wallet, or none when no wallet file exists. Raises
    // WalletCorruptError for a damaged file and other errors when the file
    // cannot be read just now.
    virtual std::optional<wallet::Wallet> load() = 0;

    // Generates, stores and returns a new wallet; an existing file is set aside.
    virtual wallet::Wallet create() = 0;

    // Normalises and checks the typed phrase, stores it and returns the wallet.
    // Raises InvalidPhraseError for an invalid phrase (nothing is written).
    virtual wallet::Wallet restore(const std::string &typed) = 0;

    // Zero-fills and deletes every wallet file.
    virtual void wipe() = 0;
};

} // namespace tamsel::app
