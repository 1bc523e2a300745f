/*
 * Turns the JSON of control requests into calls on the block producer and the fault board, and
 * their outcome into replies. A mine request is checked in full before it is queued, and its reply
 * goes out through a callback once the blocks exist. The other requests answer by return value,
 * and both fault requests send back the fault list as it stands after the change.
 */
#include "https/control_service.h"

#include "chain/address.h"

namespace tamsel::devnet {

ControlService::ControlService(Node &node, BlockProducer &producer, FaultBoard &faults, std::string sinkAddress)
    : _node(node), _producer(producer), _faults(faults), _sinkAddress(std::move(sinkAddress))
{
}

void ControlService::mine(const nlohmann::json &request, std::function<void(HttpReply)> reply)
{
    const auto blocks = request.find("blocks");
    // The type is tested before the value is read, because get() would cut a fraction short or
    // wrap a negative number. So 0, -1, 2.5 and 1001 are all refused, and the upper bound is what
    // lets the cast to int below keep the value.
    if (blocks == request.end() || !blocks->is_number_unsigned() || blocks->get<std::uint64_t>() < 1
        || blocks->get<std::uint64_t>() > kMaxBlocksPerRequest) {
        reply(HttpReply::error(kStatusBadRequest, "\"blocks\" must be a whole number from 1 to "
                                                      + std::to_string(kMaxBlocksPerRequest) + "."));
        return;
    }
    // A missing address falls back to the sink, which then goes through the same
    // scriptForAddress() check as a client's address.
    std::string address = _sinkAddress;
    if (const auto field = request.find("address"); field != request.end()) {
        if (!field->is_string()) {
            reply(HttpReply::error(kStatusBadRequest, "\"address\" must be text."));
            return;
        }
        address = field->get<std::string>();
    }
    const auto script = scriptForAddress(address);
    if (!script) {
        reply(HttpReply::error(kStatusBadRequest, "The address is not a valid snk1 address."));
        return;
    }
    // The callback can run long after this method has returned, so it owns the reply and holds a
    // plain pointer to the node, which must outlive it. The height is read when the callback runs,
    // not when the request came in.
    const Node *node = &_node;
    _producer.mine(static_cast<int>(blocks->get<std::uint64_t>()), *script,
                   [node, reply = std::move(reply)](const std::vector<Hash256> &mined) {
                       nlohmann::ordered_json hashes = nlohmann::ordered_json::array();
                       for (const Hash256 &hash : mined)
                           hashes.push_back(toDisplayHex(hash));
                       reply(HttpReply::json(kStatusOk, {{"height", node->chain().height()}, {"blocks", hashes}}));
                   });
}

HttpReply ControlService::setFault(const nlohmann::json &request)
{
    if (auto problem = _faults.setFromJson(request))
        return HttpReply::error(kStatusBadRequest, *problem);
    return HttpReply::json(kStatusOk, {{"faults", faultsJson()}});
}

HttpReply ControlService::clearFaults(const nlohmann::json &request)
{
    std::optional<FaultTarget> target;
    if (const auto field = request.find("target"); field != request.end()) {
        // An unknown name gives an empty optional, which clear() takes to mean every target.
        // Answering 400 here keeps a misspelt name from wiping all the faults.
        if (!field->is_string() || !(target = FaultBoard::targetFromName(field->get<std::string>())))
            return HttpReply::error(kStatusBadRequest, "\"target\" must be balance, work, submit, broadcast or pool.");
    }
    _faults.clear(target);
    return HttpReply::json(kStatusOk, {{"faults", faultsJson()}});
}

HttpReply ControlService::state() const
{
    const Chain &chain = _node.chain();
    nlohmann::ordered_json mempool = nlohmann::ordered_json::array();
    for (const auto &entry : _node.mempool().entries())
        mempool.push_back(toDisplayHex(entry.txid));
    return HttpReply::json(kStatusOk, {
                                          {"height", chain.height()},
                                          {"tip", toDisplayHex(chain.tipHash())},
                                          {"bits", chain.params().bits},
                                          {"mempool", mempool},
                                          {"sink", _sinkAddress},
                                          {"mining", _producer.busy()},
                                          {"faults", faultsJson()},
                                      });
}

nlohmann::ordered_json ControlService::faultsJson() const
{
    return _faults.toJson();
}

} // namespace tamsel::devnet
