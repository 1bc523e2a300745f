// BIP143 signature hashes and the check of a pay-to-witness-public-key-hash spend.
#pragma once

#include "chain/transaction.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tamsel::devnet {

inline constexpr std::uint32_t kSighashAll = 0x01;

// The BIP143 digest that input `index` signs, spending `value` under `scriptCode`.
Hash256 segwitSignatureHash(const Transaction &tx, std::size_t index, const Bytes &scriptCode,
                            std::int64_t value, std::uint32_t hashType);

// None when input `index` validly spends a P2WPKH coin of `prevScript` and
// `value`; otherwise the reason, as a sentence.
std::optional<std::string> p2wpkhSpendProblem(const Transaction &tx, std::size_t index,
                                              const Bytes &prevScript, std::int64_t value);

} // namespace tamsel::devnet
