/*
 * Builds a block's coinbase and its witness commitment, and reads a commitment back. splitCoinbase
 * cuts a coinbase that makeCoinbase built with a zero extranonce, so its offset depends on the
 * order set in scriptSigOf: height, extranonce, tag. The commitment goes in as the last output,
 * and findWitnessCommitment therefore searches from the back.
 */
#include "chain/coinbase.h"

#include "chain/block.h"
#include "chain/script.h"

#include <algorithm>
#include <cassert>
#include <string_view>

namespace tamsel::devnet {

namespace {

constexpr std::string_view kTag = "/tamsel-devnet/";
// 0x24 pushes 36 bytes: the four marker bytes here and the 32-byte commitment, which makes a
// script of 38 bytes.
constexpr std::uint8_t kCommitmentHeader[] = {kOpReturn, 0x24, 0xaa, 0x21, 0xa9, 0xed};
constexpr std::size_t kCommitmentScriptBytes = sizeof(kCommitmentHeader) + 32;

Bytes scriptSigOf(std::int64_t height, ByteSpan extranonce)
{
    Bytes script = heightPush(height);
    const Bytes push = smallPush(extranonce);
    append(script, push);
    const Bytes tag = smallPush(ByteSpan(reinterpret_cast<const std::uint8_t *>(kTag.data()), kTag.size()));
    append(script, tag);
    return script;
}

Bytes commitmentScript(const Hash256 &commitment)
{
    Bytes script(std::begin(kCommitmentHeader), std::end(kCommitmentHeader));
    append(script, commitment);
    return script;
}

} // namespace

Transaction makeCoinbase(const CoinbasePlan &plan, ByteSpan extranonce)
{
    Transaction tx;
    tx.version = 1;
    TxIn in;
    in.prevout.txid = Hash256{};
    in.prevout.vout = 0xFFFFFFFF;
    in.scriptSig = scriptSigOf(plan.height, extranonce);
    in.sequence = 0xFFFFFFFF;
    in.witness = {Bytes(32, 0x00)}; // the witness reserved value
    tx.inputs.push_back(std::move(in));
    tx.outputs = plan.payouts;
    tx.outputs.push_back(TxOut{0, commitmentScript(plan.witnessCommitment)});
    return tx;
}

CoinbaseParts splitCoinbase(const CoinbasePlan &plan)
{
    const Bytes zeros(kExtranonceBytes, 0x00);
    // The witness stays out because these are the bytes the txid covers; any 8-byte extranonce can
    // later replace the zeros without moving the cut.
    const Bytes whole = makeCoinbase(plan, zeros).serializeWithoutWitness();
    // version, input count, null outpoint, scriptSig length, height push, extranonce push length
    const std::size_t offset = 4 + 1 + 36 + 1 + heightPush(plan.height).size() + 1;
    // At height 200 the height push takes 3 bytes, so the extranonce starts at 4 + 1 + 36 + 1 + 3
    // + 1 = 46. The scriptSig stays far below 253 bytes, which keeps its length field at one byte.
    assert(whole.size() > offset + kExtranonceBytes);
    CoinbaseParts parts;
    parts.prefix.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(offset));
    parts.suffix.assign(whole.begin() + static_cast<std::ptrdiff_t>(offset + kExtranonceBytes), whole.end());
    return parts;
}

Hash256 witnessCommitment(const std::vector<Transaction> &others)
{
    // The zero leaf holds the coinbase's place, as its own wtxid would depend on the commitment;
    // it also keeps the list non-empty for a block without other transactions.
    std::vector<Hash256> leaves{Hash256{}};
    for (const Transaction &tx : others)
        leaves.push_back(tx.wtxid());
    const Hash256 root = merkleRoot(std::move(leaves));
    return hashPair(root, Hash256{});
}

std::optional<Hash256> findWitnessCommitment(const Transaction &coinbase)
{
    for (auto it = coinbase.outputs.rbegin(); it != coinbase.outputs.rend(); ++it) {
        const Bytes &script = it->script;
        if (script.size() >= kCommitmentScriptBytes
            && std::equal(std::begin(kCommitmentHeader), std::end(kCommitmentHeader), script.begin())) {
            Hash256 commitment{};
            std::copy_n(script.begin() + sizeof(kCommitmentHeader), 32, commitment.begin());
            return commitment;
        }
    }
    return std::nullopt;
}

} // namespace tamsel::devnet
