// The four API endpoints the wallet and the solo miner use, as JSON in and out.
#pragma once

#include "https/http_reply.h"
#include "https/work_book.h"
#include "node/node.h"

#include <nlohmann/json.hpp>

#include <string>

namespace tamsel::devnet {

// How often a solo miner should ask for fresh work, in seconds.
inline constexpr std::int64_t kWorkRefreshSec = 10;

class ApiService {
public:
    ApiService(Node &node, Bytes sinkScript, std::int64_t feeRateSatPerVb);

    // Every call throws RequestError for a request it refuses.
    nlohmann::ordered_json balance(const std::string &address) const;
    // `divert` makes the coinbase pay part of the reward to the sink.
    nlohmann::ordered_json work(const std::string &address, bool divert);
    nlohmann::ordered_json submit(const nlohmann::json &request);
    nlohmann::ordered_json broadcast(const nlohmann::json &request);

private:
    Bytes requireScript(const std::string &address) const;

    Node &_node;
    Bytes _sinkScript;
    std::int64_t _feeRate;
    WorkBook _work;
};

} // namespace tamsel::devnet
