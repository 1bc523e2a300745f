/*
 * Reads a pool address typed by the user and turns it into a host and a port. The text is trimmed,
 * then poolUrlProblem tests it and returns the first fault it finds as a message; safePoolEndpoint
 * runs the same test and falls back to the built-in address when it fails. The splitter in detail
 * checks nothing itself, so an address must pass poolUrlProblem before it gets there. The
 * functions keep no state between calls.
 */
#include "mining/stratum/endpoint.h"

#include <algorithm>
#include <limits>

namespace tamsel::stratum {

namespace {

constexpr std::string_view kLooksLikeHostPort = "a pool address looks like host:port";
constexpr std::string_view kRemoveScheme = "remove the http:// prefix";
constexpr std::string_view kNoPath = "a pool address has no path";
constexpr std::string_view kPortRange = "the port must be between 1 and 65535";
constexpr int kMaxPort = 65535;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Characters, not bytes: a UTF-8 continuation byte does not start one.
std::size_t characterCount(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool isHostPieceChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool isUsableHost(std::string_view host)
{
    if (host.empty())
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string_view piece =
            host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (piece.empty() || !std::all_of(piece.begin(), piece.end(), isHostPieceChar))
            return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

int digitValue(char c, int base)
{
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    // A letter is no digit in base 10: 'a' has the value 10, which is not below the base, so it
    // gives -1.
    return value < base ? value : -1;
}

} // namespace

std::string PoolEndpoint::label() const
{
    return host + ":" + std::to_string(port);
}

PoolEndpoint builtInPoolEndpoint()
{
    return PoolEndpoint{std::string(kBuiltInPoolHost), kDefaultPoolPort};
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> parseInteger(std::string_view text)
{
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // More than two characters are needed, so a bare "0x" stays decimal and fails at the x. The
    // sign is already gone here, which lets "-0x10" read as -16.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    // Accumulate as a negative number so that the most negative value fits.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (char c : text) {
        const int digit = digitValue(c, base);
        if (digit < 0)
            return std::nullopt;
        // Tested before multiplying, since signed overflow is undefined. Division rounds toward
        // zero, which makes the limit exact: after -922337203685477580 a digit 8 gives the minimum
        // and a 9 is refused.
        if (value < (kMin + digit) / base)
            return std::nullopt;
        value = value * base - digit;
    }
    if (negative)
        return value;
    // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign is
    // refused.
    if (value == kMin)
        return std::nullopt;
    return -value;
}

std::optional<std::string> poolUrlProblem(std::string_view text)
{
    text = trimmed(text);
    if (text.empty() || characterCount(text) > kMaxPoolAddressLength)
        return std::string(kLooksLikeHostPort);
    if (text.find("://") != std::string_view::npos)
        return std::string(kRemoveScheme);
    if (text.find('/') != std::string_view::npos)
        return std::string(kNoPath);

    std::string_view host = text;
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        const std::string_view portText = text.substr(colon + 1);
        if (portText.find(':') != std::string_view::npos)
            return std::string(kLooksLikeHostPort);
        // parseInteger trims and reads hexadecimal, so "pool: 0x50" means port 80; an empty port
        // gives no number and ends here too.
        const auto port = parseInteger(portText);
        if (!port || *port < 1 || *port > kMaxPort)
            return std::string(kPortRange);
    }
    if (!isUsableHost(host))
        return std::string(kLooksLikeHostPort);
    return std::nullopt;
}

PoolEndpoint safePoolEndpoint(std::string_view text)
{
    text = trimmed(text);
    if (!poolUrlProblem(text))
        return detail::_parse(text);
    return detail::_parse(builtInPoolEndpoint().label());
}

namespace detail {

PoolEndpoint _parse(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return PoolEndpoint{std::string(text), kDefaultPoolPort};
    // The narrowing cast below relies on poolUrlProblem having limited the port to 1 through
    // 65535.
    const auto port = parseInteger(text.substr(colon + 1));
    return PoolEndpoint{std::string(text.substr(0, colon)), static_cast<int>(port.value_or(kDefaultPoolPort))};
}

} // namespace detail

} // namespace tamsel::stratum
