// segwitDecode on any text: an accepted address is a version 0 program of 20
// or 32 bytes, and encoding that program gives the address back (in lower case).
#include "fuzz_support.h"

#include "wallet/bech32.h"

#include <algorithm>
#include <cctype>

using namespace tamsel;
using tamsel::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text = fuzz::asText(data, size);
    const auto decoded = wallet::segwitDecode(wallet::kAddressPrefix, text);
    if (!decoded)
        return 0;
    const auto &[version, program] = *decoded;
    check(version == 0, "only version 0 is accepted");
    check(program.size() == 20 || program.size() == 32, "programs are 20 or 32 bytes");
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    check(wallet::segwitEncode(program) == lower, "the program encodes to the address");
    return 0;
}
