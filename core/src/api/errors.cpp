/*
 * Carries the server's refusals with their HTTP status and maps any request failure to one
 * sentence for the user. The mapping goes by exception type first, then by status, then by message
 * text.
 */
#include "api/errors.h"

namespace tamsel::api {

namespace {
constexpr int kStatusTooManyRequests = 429;
} // namespace

ApiException::ApiException(std::string message, std::optional<int> status)
    : std::runtime_error(message), _message(std::move(message)), _status(status)
{
}

std::string ApiException::toString() const
{
    const std::string status = _status ? std::to_string(*_status) : std::string("null");
    return "ApiException(" + status + "): " + _message;
}

std::string humanApiError(const std::exception &error)
{
    if (dynamic_cast<const ApiTimeoutError *>(&error))
        return "The server took too long to answer. Trying again shortly.";
    const auto *api = dynamic_cast<const ApiException *>(&error);
    if (!api)
        return "Could not reach the server. Check the internet connection.";
    // An absent status never equals 429. This test precedes the one on the message, so a 429 with
    // an HTML body still reads as a busy server.
    if (api->status() == kStatusTooManyRequests)
        return "The server is busy right now. Trying again shortly.";
    if (api->message() == kNonJsonReply)
        return "That server address does not answer like a Tamsel server. Check the API server setting.";
    return api->message();
}

} // namespace tamsel::api
