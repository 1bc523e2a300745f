// Segwit addresses: bech32 with the BIP173 checksum, version 0 programs only.
// The BIP350 (bech32m) checksum is not accepted.
#pragma once

#include "wallet/bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamsel::wallet {

// The prefix of this coin's addresses.
inline constexpr std::string_view kAddressPrefix = "snk";
// Longest bech32 text accepted.
inline constexpr std::size_t kBech32MaxLength = 90;

// The "snk" address of a version 0 witness program of 20 or 32 bytes;
// std::invalid_argument "program must be 20 or 32 bytes" otherwise.
std::string segwitEncode(const Bytes &program);

// (witness version, program) of an address with the given prefix, or none
// when it is not an acceptable version 0 address with that prefix.
std::optional<std::pair<int, Bytes>> segwitDecode(std::string_view hrp, std::string_view address);

// Regroups values of `from` bits into values of `to` bits; none when a value
// does not fit in `from` bits or, without padding, when bits are left over.
std::optional<std::vector<int>> convertBits(const std::vector<int> &values, int from, int to, bool pad);

// The bech32 building blocks below are exposed for the codec's own tests.

// The prefix, "1", the 5-bit values and their checksum, in lower case.
std::string _encode(std::string_view hrp, const std::vector<int> &values);
// (prefix, 5-bit values without the checksum), or none for a text that is
// not bech32 with a valid BIP173 checksum.
std::optional<std::pair<std::string, std::vector<int>>> _decode(std::string_view text);
std::uint32_t _polymod(const std::vector<int> &values);
std::vector<int> _hrpExpand(std::string_view hrp);

} // namespace tamsel::wallet
