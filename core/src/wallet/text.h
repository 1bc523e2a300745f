// Text rules shared by the wallet's input checks: what counts as whitespace
// around and between typed words, and case folding of ASCII letters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamsel::wallet {

// ASCII whitespace plus the Unicode space characters a pasted text may carry
// (no-break space, the typographic spaces, line and paragraph separators,
// the byte-order mark), all as UTF-8.
std::string_view trimWhitespace(std::string_view text);

// The pieces between runs of whitespace; empty for a blank text.
std::vector<std::string_view> splitWhitespace(std::string_view text);

// The text with A-Z turned into a-z; every other byte unchanged.
std::string asciiLower(std::string_view text);

} // namespace tamsel::wallet
