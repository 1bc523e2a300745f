/*
 * Answers API requests by translating between JSON and the node, which is held by reference and
 * must outlive the service. Malformed requests and refused transactions end in RequestError, while
 * a refused block is an ordinary answer with "accepted" set to false. work and submit belong
 * together: work files a finished block under a fresh id, and submit finds it by that id and needs
 * only the nonce from the miner. balance lists the coins on the chain together with the outputs of
 * waiting payments.
 */
#include "https/api_service.h"

#include "chain/address.h"
#include "chain/validation.h"
#include "node/faults.h"

#include <algorithm>
#include <tuple>

namespace tamsel::devnet {

namespace {

// The client reads at most this many coins from one report.
constexpr std::size_t kMaxListedCoins = 100'000;
constexpr std::size_t kMaxAddressLength = 90;
constexpr std::uint64_t kMaxNonce = 0xFFFFFFFF;

// For JSON that is not an object find returns end() as well, so an array or a bare number as the
// request gets this same refusal.
std::string requireText(const nlohmann::json &request, const char *key)
{
    const auto it = request.find(key);
    if (it == request.end() || !it->is_string())
        throw RequestError(kStatusBadRequest, std::string("The request needs \"") + key + "\" as text.");
    return it->get<std::string>();
}

nlohmann::ordered_json coinJson(const OutPoint &point, const TxOut &out, std::int64_t height,
                                std::int64_t confirmations, bool coinbase, std::optional<std::uint32_t> blockTime)
{
    nlohmann::ordered_json coin{
        {"txid", toDisplayHex(point.txid)},
        {"vout", point.vout},
        {"value_sat", out.value},
        {"height", height},
        {"confirmations", confirmations},
        {"coinbase", coinbase},
    };
    coin["blocktime"] = blockTime ? nlohmann::ordered_json(*blockTime) : nlohmann::ordered_json(nullptr);
    return coin;
}

} // namespace

ApiService::ApiService(Node &node, Bytes sinkScript, std::int64_t feeRateSatPerVb)
    : _node(node), _sinkScript(std::move(sinkScript)), _feeRate(feeRateSatPerVb)
{
}

Bytes ApiService::requireScript(const std::string &address) const
{
    if (address.empty())
        throw RequestError(kStatusBadRequest, "The request needs an \"address\".");
    std::optional<Bytes> script;
    // Overlong text is not decoded at all; it leaves the script empty and gets the same refusal as
    // an address that does not decode.
    if (address.size() <= kMaxAddressLength)
        script = scriptForAddress(address);
    if (!script)
        throw RequestError(kStatusBadRequest, "The address is not a valid snk1 address.");
    return *script;
}

nlohmann::ordered_json ApiService::balance(const std::string &address) const
{
    const Bytes script = requireScript(address);
    const Chain &chain = _node.chain();
    const Mempool &mempool = _node.mempool();
    const std::int64_t tip = chain.height();

    nlohmann::ordered_json coins = nlohmann::ordered_json::array();
    std::int64_t total = 0;
    std::vector<std::pair<OutPoint, const Coin *>> held;
    for (const OutPoint &point : chain.coins().paying(script)) {
        if (!mempool.spends(point)) // else on its way out: a waiting payment spends it
            held.emplace_back(point, chain.coins().find(point));
    }
    // Ordering by height and then by outpoint makes repeated reports list the coins alike, and
    // when the limit cuts the list the oldest coins are the ones that stay.
    std::sort(held.begin(), held.end(), [](const auto &a, const auto &b) {
        return std::tie(a.second->height, a.first) < std::tie(b.second->height, b.first);
    });
    for (const auto &[point, coin] : held) {
        if (coins.size() >= kMaxListedCoins)
            break;
        // The block holding the coin counts as its first confirmation: at tip 120 a coin from
        // height 118 has 120 - 118 + 1 = 3.
        coins.push_back(coinJson(point, coin->output, coin->height, tip - coin->height + 1, coin->coinbase, coin->blockTime));
        total += coin->output.value;
    }
    // Outputs of waiting payments (change, or coins paid to this address) show unconfirmed.
    for (const auto &entry : mempool.entries()) {
        for (std::uint32_t v = 0; v < entry.tx.outputs.size() && coins.size() < kMaxListedCoins; ++v) {
            const TxOut &out = entry.tx.outputs[v];
            if (out.script != script)
                continue;
            coins.push_back(coinJson(OutPoint{entry.txid, v}, out, 0, 0, false, std::nullopt));
            total += out.value;
        }
    }
    return nlohmann::ordered_json{
        {"address", address},
        {"height", tip},
        {"feerate_sat_vb", _feeRate},
        {"confirmed_sat", total},
        {"utxos", coins},
    };
}

nlohmann::ordered_json ApiService::work(const std::string &address, bool divert)
{
    const Bytes script = requireScript(address);
    BlockTemplate tpl = _node.makeTemplate(script);
    // The diversion has to change the template before tpl.block makes the block that is handed out
    // and stored.
    if (divert)
        tpl.divert(_sinkScript, kDivertedSat);
    std::string id = WorkBook::newWorkId();
    // The work id's first bytes make every unit's coinbase, and so its header, unique.
    Bytes extranonce = parseHex(id).value();
    // Fixes the length at kExtranonceBytes, cutting a longer id or padding a shorter one with zero
    // bytes.
    extranonce.resize(kExtranonceBytes);
    Block block = tpl.block(extranonce);
    // Coinbase and header are serialized before the block is moved into the work book, after which
    // it must not be read. The coinbase goes out without its witness because its txid, the merkle
    // leaf, is hashed over that form; together with the branch it lets the miner compute the
    // merkle root.
    const Bytes coinbase = block.transactions.front().serializeWithoutWitness();
    const auto header = block.header.serialize();
    _work.add(id, std::move(block));

    nlohmann::ordered_json branch = nlohmann::ordered_json::array();
    for (const Hash256 &step : tpl.coinbaseBranch)
        branch.push_back(toHex(step));
    return nlohmann::ordered_json{
        {"work_id", id},
        {"height", tpl.height},
        {"prev_hash", toDisplayHex(tpl.header.prevHash)},
        {"header_hex", toHex(header)},
        {"target_hex", toHex(_node.chain().target())},
        {"reward_sat", tpl.rewardSat},
        {"refresh_sec", kWorkRefreshSec},
        {"coinbase_hex", toHex(coinbase)},
        {"merkle_branch", branch},
    };
}

nlohmann::ordered_json ApiService::submit(const nlohmann::json &request)
{
    const std::string workId = requireText(request, "work_id");
    const auto nonceField = request.find("nonce");
    // The type test comes before get, and is_number_unsigned turns away negative numbers and
    // fractions, so the later cast to 32 bits loses nothing.
    if (nonceField == request.end() || !nonceField->is_number_unsigned() || nonceField->get<std::uint64_t>() > kMaxNonce)
        throw RequestError(kStatusBadRequest, "The request needs \"nonce\" as a whole number from 0 to 4294967295.");

    const Chain &chain = _node.chain();
    // Reads the height when it is called, so the answer to an accepted block carries the height
    // after acceptBlock.
    auto answer = [&chain](bool accepted, const std::string &blockHash, const std::optional<std::string> &reason) {
        nlohmann::ordered_json reply{{"accepted", accepted}, {"height", chain.height()}, {"block_hash", blockHash}};
        reply["reason"] = reason ? nlohmann::ordered_json(*reason) : nlohmann::ordered_json(nullptr);
        return reply;
    };
    std::optional<Block> block = _work.find(workId);
    if (!block || block->transactions.empty())
        return answer(false, "", "unknown or expired work_id");
    block->header.nonce = static_cast<std::uint32_t>(nonceField->get<std::uint64_t>());
    const std::string blockHash = toDisplayHex(block->header.hash());
    // A block built on an earlier tip is answered here with a reason of its own and does not reach
    // acceptBlock.
    if (block->header.prevHash != chain.tipHash())
        return answer(false, blockHash, "stale work: the chain has moved on since it was made");
    try {
        _node.acceptBlock(*block, Node::Source::api);
    } catch (const BlockRejected &e) {
        return answer(false, blockHash, e.what());
    }
    return answer(true, blockHash, std::nullopt);
}

nlohmann::ordered_json ApiService::broadcast(const nlohmann::json &request)
{
    const std::string hex = requireText(request, "tx_hex");
    // Two digits stand for one byte, so at the limit of 100,000 bytes a text of 200,000 digits
    // still passes. Testing the text refuses an oversized request before anything is decoded.
    if (hex.size() > 2 * kMaxTransactionBytes)
        throw RequestError(kStatusBadRequest, "The transaction is larger than "
                                                  + std::to_string(kMaxTransactionBytes) + " bytes.");
    const auto bytes = parseHex(hex);
    if (!bytes || bytes->empty())
        throw RequestError(kStatusBadRequest, "\"tx_hex\" must be hex digits, two for each byte.");
    try {
        const Transaction tx = Transaction::parse(*bytes);
        const Hash256 txid = _node.acceptTransaction(tx);
        return nlohmann::ordered_json{{"txid", toDisplayHex(txid)}};
    } catch (const MalformedTransaction &e) {
        throw RequestError(kStatusBadRequest, e.what());
    } catch (const TxRejected &e) {
        throw RequestError(kStatusBadRequest, e.what());
    }
}

} // namespace tamsel::devnet
