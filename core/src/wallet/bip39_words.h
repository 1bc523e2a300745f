// The BIP39 English word list, compiled in.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tamsel::wallet::detail {

inline constexpr std::size_t kBip39WordCount = 2048;

// In list order: the word at index i stands for the 11-bit value i.
// The list is sorted, so a word can be found by binary search.
extern const std::array<std::string_view, kBip39WordCount> kBip39English;

} // namespace tamsel::wallet::detail
