// Proves, from a work unit alone, that a block found on it pays this wallet:
// the coinbase pays the whole advertised reward to the wallet's script, the
// header's merkle root commits to that coinbase, the header builds on the
// advertised previous block, and the coinbase's height matches.
#pragma once

#include "api/messages.h"
#include "wallet/bytes.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tamsel::mining {

// A pair of characters that is not hexadecimal.
class HexFormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Two hex digits (either case) per byte; a final odd character is ignored.
Bytes hexBytes(std::string_view text);

// The version 0 witness script of the address, with the prefix taken as the
// text before its last "1"; none when there is no such "1" or it does not decode.
std::optional<Bytes> scriptForAddress(std::string_view address);

// The coinbase's transaction id as block explorers show it (reversed double
// SHA-256, lower-case hex). Raises HexFormatError for text that is not hex.
std::string coinbaseTxid(std::string_view coinbaseHex);

// None when the work is acceptable, otherwise the reason it is refused.
// Never raises for bad data.
std::optional<std::string> checkWork(const api::WorkUnit &work, const Bytes &walletScript);

} // namespace tamsel::mining
