// apiBaseProblem on any text, and safeApiBase beside it: the address the
// client uses is either the built-in one (for a refused text) or the text
// normalized, and it is always one that apiBaseProblem accepts.
#include "fuzz_support.h"

#include "api/api_base.h"

#include <string>

using namespace tamsel;
using tamsel::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(fuzz::asText(data, size));
    const std::string safe = api::safeApiBase(text);
    if (api::apiBaseProblem(text))
        check(safe == api::kBuiltInApiBase, "a refused address gives the built-in server");
    else
        check(safe == api::normalizeApiBase(text), "an accepted address is used normalized");
    check(!api::apiBaseProblem(safe), "the address used is always acceptable");
    return 0;
}
