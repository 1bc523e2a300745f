// The failures a request to the API server can end with, and the one sentence
// the screens and engines show for any of them.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace tamsel::api {

// The server said no, its reply could not be read, or a message reader refused it.
// `status` is the HTTP status, absent when the fault was found on this side.
class ApiException : public std::runtime_error {
public:
    explicit ApiException(std::string message, std::optional<int> status = std::nullopt);

    const std::string &message() const { return _message; }
    const std::optional<int> &status() const { return _status; }

    // "ApiException(500): message", or "ApiException(null): message" without a status.
    std::string toString() const;

private:
    std::string _message;
    std::optional<int> _status;
};

// A reply whose JSON value has the wrong shape (an array where an object belongs,
// a field of the wrong type in a submit or broadcast reply).
class ReplyShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server did not finish its reply within the transfer time-out.
class ApiTimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The request never got an HTTP answer: no connection, name lookup, TLS, a closed client.
class ApiTransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char *kNonJsonReply = "server sent a non-JSON reply";

// The sentence shown for any failure of a request or of reading its reply.
std::string humanApiError(const std::exception &error);

} // namespace tamsel::api
