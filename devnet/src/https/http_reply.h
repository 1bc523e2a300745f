// What an HTTP handler answers, before it is written to the socket.
#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace tamsel::devnet {

struct HttpReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;

    static HttpReply json(int status, const nlohmann::ordered_json &value);
    // {"error": message}
    static HttpReply error(int status, const std::string &message);
};

// A request the devnet refuses; the message is the JSON "error" text.
class RequestError : public std::runtime_error {
public:
    RequestError(int status, const std::string &message) : std::runtime_error(message), _status(status) {}
    int status() const { return _status; }

private:
    int _status;
};

inline constexpr int kStatusOk = 200;
inline constexpr int kStatusBadRequest = 400;
inline constexpr int kStatusForbidden = 403;
inline constexpr int kStatusNotFound = 404;
inline constexpr int kStatusMethodNotAllowed = 405;
inline constexpr int kStatusPayloadTooLarge = 413;
inline constexpr int kStatusTooManyRequests = 429;
inline constexpr int kStatusInternalError = 500;
inline constexpr int kStatusUnavailable = 503;

// Parses a request body as a JSON object; RequestError 400 otherwise.
nlohmann::json parseJsonObject(const QByteArray &body);

} // namespace tamsel::devnet
