// What the page tests share: balance reports written as the API server sends
// them, and an HTTPS test server the pages' API clients trust.
#pragma once

#include "event_loop.h"
#include "https_test_server.h"
#include "test_certificates.h"

#include "api/client.h"
#include "api/tls_trust.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::testing {

inline const QString kBalancePath = QStringLiteral("/api/mobile/balance");
inline const QString kBroadcastPath = QStringLiteral("/api/mobile/broadcast");

// A made-up transaction id: the number in hex, padded to 64 digits.
inline std::string txidOf(int n)
{
    std::string hex = QString::number(n, 16).toStdString();
    return std::string(64 - hex.size(), '0') + hex;
}

// One coin as the server lists it.
struct Coin {
    std::string txid;
    std::int64_t valueSat = 0;
    std::int64_t height = 0;
    std::int64_t confirmations = 0;
    bool coinbase = true;
    std::optional<std::int64_t> blocktime;
    std::int64_t vout = 0;
};

// A balance reply; the reported total is the sum of the coins unless given.
inline std::string balanceJson(std::int64_t height, std::int64_t feerate, const std::vector<Coin> &coins,
                               std::optional<std::int64_t> reportedSat = std::nullopt)
{
    nlohmann::json utxos = nlohmann::json::array();
    std::int64_t sum = 0;
    for (const Coin &c : coins) {
        nlohmann::json coin = {{"txid", c.txid},           {"vout", c.vout},
                               {"value_sat", c.valueSat},  {"height", c.height},
                               {"confirmations", c.confirmations}, {"coinbase", c.coinbase}};
        coin["blocktime"] = c.blocktime ? nlohmann::json(*c.blocktime) : nlohmann::json(nullptr);
        utxos.push_back(coin);
        sum += c.valueSat;
    }
    return nlohmann::json{{"height", height},
                          {"feerate_sat_vb", feerate},
                          {"confirmed_sat", reportedSat.value_or(sum)},
                          {"utxos", utxos}}
        .dump();
}

// A coin mined `confirmations - 1` blocks below the tip of a chain of `tip` blocks.
inline Coin minedCoin(int n, std::int64_t valueSat, std::int64_t tip, std::int64_t confirmations,
                      std::optional<std::int64_t> blocktime = 1700000000)
{
    return Coin{txidOf(n), valueSat, tip - confirmations + 1, confirmations, true, blocktime};
}

// The HTTPS test server with its CA trusted by every API client for the test's length.
struct TrustedServer {
    TestCertificates certificates;
    HttpsTestServer server{certificates};

    TrustedServer() { api::TlsTrust::addExtraCaCertificate(certificates.caFile()); }
    ~TrustedServer() { api::TlsTrust::clearForTesting(); }

    // A server-client maker for the pages, with a transfer time-out of its own.
    std::function<QCoro::Task<std::unique_ptr<api::ApiClient>>()>
    maker(std::chrono::milliseconds timeout = api::kTransferTimeout)
    {
        const std::string base = server.baseUrl();
        return [base, timeout]() -> QCoro::Task<std::unique_ptr<api::ApiClient>> {
            co_return std::make_unique<api::ApiClient>(base, timeout);
        };
    }
    std::size_t requests(const QString &path) const { return server.requestsFor(path).size(); }
};

} // namespace tamsel::testing
