// The coin's addresses as the devnet reads and writes them.
#pragma once

#include "wallet/bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace tamsel::devnet {

// The output script that pays a version 0 "snk" address, or none.
std::optional<Bytes> scriptForAddress(std::string_view address);

// The "snk" address of a version 0 witness program of 20 or 32 bytes.
std::string addressForProgram(const Bytes &program);

} // namespace tamsel::devnet
