// The test-only control endpoint: mine blocks at once, switch faults on and
// off, and read the devnet's state.
#pragma once

#include "https/http_reply.h"
#include "node/block_producer.h"
#include "node/faults.h"

#include <functional>

namespace tamsel::devnet {

class ControlService {
public:
    static constexpr int kMaxBlocksPerRequest = 1000;

    ControlService(Node &node, BlockProducer &producer, FaultBoard &faults, std::string sinkAddress);

    // {"blocks": n, "address": optional payout address (default: the sink)};
    // `reply` is called once the blocks are mined, or at once for a bad request.
    void mine(const nlohmann::json &request, std::function<void(HttpReply)> reply);
    // {"target", "kind", "times", "delay_ms"}
    HttpReply setFault(const nlohmann::json &request);
    // {"target": optional}; without a target every fault is cleared.
    HttpReply clearFaults(const nlohmann::json &request);
    HttpReply state() const;

private:
    nlohmann::ordered_json faultsJson() const;

    Node &_node;
    BlockProducer &_producer;
    FaultBoard &_faults;
    std::string _sinkAddress;
};

} // namespace tamsel::devnet
