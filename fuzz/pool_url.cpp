// poolUrlProblem on any text, with safePoolEndpoint and the integer reader
// behind it: an accepted address gives an endpoint that is accepted again in
// its own "host:port" form; a refused one gives the built-in pool.
#include "fuzz_support.h"

#include "mining/stratum/endpoint.h"

#include <string>

using namespace tamsel;
using tamsel::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text = fuzz::asText(data, size);
    const auto endpoint = stratum::safePoolEndpoint(text);
    if (stratum::poolUrlProblem(text)) {
        check(endpoint == stratum::builtInPoolEndpoint(), "a refused address gives the built-in pool");
    } else {
        check(!endpoint.host.empty()
                  && endpoint.host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-")
                         == std::string::npos,
              "an accepted address has a host name of letters, digits, '-' and '.'");
        check(endpoint.port >= 1 && endpoint.port <= 65535, "an accepted address has a port in range");
        // The label adds the port, which may take it past the longest address.
        if (endpoint.label().size() <= stratum::kMaxPoolAddressLength)
            check(stratum::safePoolEndpoint(endpoint.label()) == endpoint, "an endpoint's label reads back");
    }

    if (const auto value = stratum::parseInteger(text))
        check(stratum::parseInteger(std::to_string(*value)) == value, "an integer reads back from its digits");
    return 0;
}
