/*
 * Builds the JSON replies the handlers send, and turns request bodies into JSON objects or a
 * RequestError.
 */
#include "https/http_reply.h"

namespace tamsel::devnet {

HttpReply HttpReply::json(int status, const nlohmann::ordered_json &value)
{
    HttpReply reply;
    reply.status = status;
    // With the default error handler dump() throws on invalid UTF-8; here bad bytes, perhaps
    // echoed from a request, become replacement characters.
    reply.body = QByteArray::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return reply;
}

HttpReply HttpReply::error(int status, const std::string &message)
{
    return json(status, nlohmann::ordered_json{{"error", message}});
}

nlohmann::json parseJsonObject(const QByteArray &body)
{
    // Exceptions are switched off, so bad JSON comes back as a discarded value.
    nlohmann::json value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (value.is_discarded())
        throw RequestError(kStatusBadRequest, "The request body is not valid JSON.");
    if (!value.is_object())
        throw RequestError(kStatusBadRequest, "The request body must be a JSON object.");
    return value;
}

} // namespace tamsel::devnet
