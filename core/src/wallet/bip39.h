// Recovery phrases: BIP39 with the English word list and never a passphrase.
#pragma once

#include "wallet/bytes.h"
#include "wallet/secure_bytes.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tamsel::wallet {

// Entropy of new wallets, in bytes: every phrase this system makes has 12 words.
inline constexpr std::size_t kNewWalletEntropyBytes = 16;

// A new 12-word phrase from fresh secure randomness; std::runtime_error only
// when the random source fails.
std::string generateMnemonic();

// The phrase for 16, 20, 24, 28 or 32 bytes of entropy; std::invalid_argument
// for any other length.
std::string entropyToMnemonic(const Bytes &entropy);

// The entropy a typed phrase stands for, or none when it is not a valid
// phrase (word count, unknown word or checksum). Surrounding whitespace,
// runs of whitespace between words and capital letters are accepted.
std::optional<Bytes> mnemonicToEntropy(std::string_view phrase);

// True exactly when mnemonicToEntropy gives bytes.
bool validateMnemonic(std::string_view phrase);

// The 64-byte seed: PBKDF2-HMAC-SHA512 with 2048 rounds and the salt
// "mnemonic", over the phrase trimmed and lower-cased. Inner whitespace is
// part of the password, so callers pass a normalized phrase.
SecureBytes mnemonicToSeed(std::string_view phrase);

// The typed phrase as it is stored: trimmed, lower case, words joined by
// single spaces. Says nothing about validity.
std::string normalizeMnemonic(std::string_view phrase);

// The 2048 words in list order (for word completion on input screens).
std::span<const std::string_view> bip39Wordlist();

} // namespace tamsel::wallet
