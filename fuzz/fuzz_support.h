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
