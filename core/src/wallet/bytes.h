// The byte string type shared by the wallet, API and mining code.
#pragma once

#include <cstdint>
#include <vector>

namespace tamsel {

using Bytes = std::vector<std::uint8_t>;

} // namespace tamsel
