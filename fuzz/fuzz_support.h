// What every fuzz target shares: the input as text, and the one way an
// invariant fails. A reader's own typed refusal is caught by the target; any
// other exception leaves LLVMFuzzerTestOneInput, ends the process and so
// counts as a finding, as a crash or a sanitizer report does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tamsel::fuzz {

inline std::string_view asText(const std::uint8_t *data, std::size_t size)
{
    return {reinterpret_cast<const char *>(data), size};
}

// Whether text is exactly that many hex digits; lowerOnly refuses A-F.
inline bool isHexDigits(std::string_view text, std::size_t digits, bool lowerOnly)
{
    const std::string_view alphabet = lowerOnly ? "0123456789abcdef" : "0123456789abcdefABCDEF";
    return text.size() == digits && text.find_first_not_of(alphabet) == std::string_view::npos;
}

// Stops the run, so that libFuzzer reports the input and keeps it. The
// message names the broken invariant, never a value taken from the input.
inline void check(bool holds, const char *invariant)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz invariant broken: %s\n", invariant);
    std::abort();
}

} // namespace tamsel::fuzz
