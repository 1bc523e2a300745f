// The one client of the project's API server: builds request addresses from a
// base address, sends GET and POST requests with JSON bodies over HTTPS, waits
// at most the transfer time-out, and hands the checked reply to the message readers.
#pragma once

#include "api/messages.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class QNetworkAccessManager;

namespace tamsel::api {

// From the moment a request is sent until its reply body is complete.
inline constexpr std::chrono::milliseconds kTransferTimeout{60'000};

// Every request fails with ApiException, ReplyShapeError, ApiTimeoutError or
// ApiTransportError; humanApiError turns any of them into the sentence to show.
// One client may carry several requests at once. Each client has its own
// connection pool; the creator closes it when done.
class ApiClient {
public:
    // `baseUrl` is already normalized (see safeApiBase): no trailing slash.
    explicit ApiClient(std::string baseUrl, std::chrono::milliseconds transferTimeout = kTransferTimeout);
    ~ApiClient();
    ApiClient(const ApiClient &) = delete;
    ApiClient &operator=(const ApiClient &) = delete;

    const std::string &baseUrl() const { return _baseUrl; }
    std::chrono::milliseconds transferTimeout() const { return _transferTimeout; }

    QCoro::Task<BalanceInfo> balance(std::string address);
    QCoro::Task<WorkUnit> work(std::string address);
    QCoro::Task<SubmitResult> submit(std::string workId, std::uint32_t nonce);
    // The transaction id the server reports for the broadcast transaction.
    QCoro::Task<std::string> broadcast(std::string txHex);

    // Refuses new requests; requests already sent run to their end.
    void close();
    bool isClosed() const { return _closed; }

private:
    QCoro::Task<nlohmann::json> getJson(std::string pathAndQuery);
    QCoro::Task<nlohmann::json> postJson(std::string path, std::string body);

    std::string _baseUrl;
    std::chrono::milliseconds _transferTimeout;
    // Shared with the requests in flight, so that it outlives the client until they end.
    std::shared_ptr<QNetworkAccessManager> _network;
    bool _closed = false;
};

} // namespace tamsel::api
