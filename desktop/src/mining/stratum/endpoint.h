// Where the pool is: a host and a TCP port, read from what the user typed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::stratum {

// The pool the application mines on when no usable address is stored:
// the same host as the built-in API server.
inline constexpr std::string_view kBuiltInPoolHost = "api.tamsel.org";
inline constexpr int kDefaultPoolPort = 3333;
inline constexpr std::size_t kMaxPoolAddressLength = 200;

// A pool address, as typed (the host keeps its letter case).
struct PoolEndpoint {
    std::string host;
    int port = kDefaultPoolPort;

    // "host:port", the form used in messages and on the Mine page.
    std::string label() const;

    bool operator==(const PoolEndpoint &) const = default;
};

// The built-in pool endpoint, "api.tamsel.org:3333".
PoolEndpoint builtInPoolEndpoint();

// Why `text` is not a usable pool address, or none when it is.
std::optional<std::string> poolUrlProblem(std::string_view text);

// The endpoint of `text` when it is usable, otherwise the built-in one. Never fails.
PoolEndpoint safePoolEndpoint(std::string_view text);

// The application's integer reader: blanks around, an optional sign, then decimal
// digits or "0x" and hexadecimal digits. None for anything else or a value outside 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text);

// `text` without white space at either end.
std::string_view trimmed(std::string_view text);

namespace detail {
// Splits an address that `poolUrlProblem` accepted; a missing port is the default port.
PoolEndpoint _parse(std::string_view text);
} // namespace detail

} // namespace tamsel::stratum
