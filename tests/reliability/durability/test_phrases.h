// Fixed recovery phrases the durability and secrets tests store, so they know
// exactly which phrase must come back and which words must never be written.
// Published BIP39 test phrases: they guard nothing.
#pragma once

#include <array>
#include <string_view>

namespace tamsel::reliability {

inline constexpr std::array<std::string_view, 3> kTestPhrases = {
    "legal winner thank year wave sausage worth useful legal winner thank yellow",
    "letter advice cage absurd amount doctor acoustic avoid letter advice cage above",
    "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong",
};

} // namespace tamsel::reliability
