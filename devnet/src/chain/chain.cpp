/*
 * Extends the chain one block at a time and keeps the coin set in step with it. A new block passes
 * through header, merkle, transaction, reward and witness checks in turn, with its spends and
 * outputs tracked in a temporary overlay on the coins. Only after the last check are the block,
 * the tip hash and the coin set changed, so a rejected block leaves them as they were. Restoring
 * saved blocks takes the same path with the proof-of-work branch skipped.
 */
#include "chain/chain.h"

#include "chain/coinbase.h"
#include "chain/script.h"
#include "chain/validation.h"

#include <QDateTime>

#include <map>
#include <string_view>

namespace tamsel::devnet {

namespace {

constexpr std::string_view kGenesisMessage = "tamsel devnet genesis";

// The coins as they stand while a block's transactions are applied in order.
class BlockView {
public:
    explicit BlockView(const CoinSet &base) : _base(base) {}

    const Coin *find(const OutPoint &point) const
    {
        // Spends are looked up first, so they hide coins of the base set and of this block alike.
        // If transaction 1 creates a coin and transaction 2 spends it, transaction 3 no longer
        // finds it.
        if (_spent.count(point))
            return nullptr;
        if (const auto it = _added.find(point); it != _added.end())
            return &it->second;
        return _base.find(point);
    }
    void spend(const OutPoint &point) { _spent[point] = true; }
    void add(const OutPoint &point, Coin coin) { _added.insert_or_assign(point, std::move(coin)); }

private:
    // Held by reference and never changed here; it must outlive the view.
    const CoinSet &_base;
    std::map<OutPoint, Coin> _added;
    std::map<OutPoint, bool> _spent;
};

// Runs in the constructor's initializers, so a chain cannot exist without a target to compare
// hashes with.
Target requireTarget(std::uint32_t bits)
{
    const auto target = targetFromBits(bits);
    if (!target)
        throw std::invalid_argument("the difficulty bits do not name a usable target");
    return *target;
}

} // namespace

// Everything except the bits is fixed, so equal bits always give the same block and the same id.
// The nonce stays 0, as this block is not put through the proof-of-work check.
Block Chain::genesisBlock(std::uint32_t bits)
{
    Transaction coinbase;
    coinbase.version = 1;
    TxIn in;
    // This output index is the one that marks a coinbase input, which spends no coin.
    in.prevout.vout = 0xFFFFFFFF;
    in.scriptSig = heightPush(0);
    const Bytes message = smallPush(
        ByteSpan(reinterpret_cast<const std::uint8_t *>(kGenesisMessage.data()), kGenesisMessage.size()));
    append(in.scriptSig, message);
    coinbase.inputs.push_back(std::move(in));
    // An OP_RETURN output can never be spent, so the first block's subsidy is out of circulation.
    coinbase.outputs.push_back(TxOut{kBlockSubsidySat, Bytes{kOpReturn}});

    Block block;
    block.header.version = kBlockVersion;
    block.header.time = kGenesisTime;
    block.header.bits = bits;
    // With one transaction, its txid is already the merkle root.
    block.header.merkleRoot = coinbase.txid();
    block.transactions.push_back(std::move(coinbase));
    return block;
}

Chain::Chain(ChainParams params, std::shared_ptr<const PowHasher> hasher)
    : _params(params), _target(requireTarget(params.bits)), _hasher(std::move(hasher))
{
    // The block is stored without being applied, so the coin set is still empty here; restore
    // relies on that when it replays from the first block.
    Block genesis = genesisBlock(params.bits);
    _tipHash = genesis.header.hash();
    _blocks.push_back(std::move(genesis));
}

Chain Chain::restore(ChainParams params, std::shared_ptr<const PowHasher> hasher, std::vector<Block> blocks)
{
    if (blocks.empty())
        throw BlockRejected("The saved chain holds no blocks.");
    Chain chain(params, std::move(hasher));
    // Drops the block the constructor made; the saved first block takes its place. It has no
    // parent to be checked against, so it is applied directly at height 0.
    chain._blocks.clear();
    chain._tipHash = blocks.front().header.hash();
    chain._blocks.push_back(std::move(blocks.front()));
    chain.apply(chain._blocks.front(), 0);
    for (std::size_t i = 1; i < blocks.size(); ++i)
        chain.connectChecked(blocks[i], Proof::trust);
    return chain;
}

void Chain::connect(const Block &block)
{
    connectChecked(block, Proof::check);
}

// Throws BlockRejected at the first rule broken. No member is touched until every check has
// passed.
void Chain::connectChecked(const Block &block, Proof proof)
{
    const BlockHeader &header = block.header;
    const std::int64_t newHeight = height() + 1;
    if (header.prevHash != _tipHash)
        throw BlockRejected("The block does not build on the current tip.");
    // Restoring skips this whole branch: the bits comparison, the hash and the limit against the
    // current clock.
    if (proof == Proof::check) {
        if (header.bits != _params.bits)
            throw BlockRejected("The block's difficulty bits are not the chain's.");
        if (!_hasher->meets(header.serialize(), _target))
            throw BlockRejected("The block's hash does not meet its target.");
        const auto latest = QDateTime::currentSecsSinceEpoch() + kMaxFutureBlockSeconds;
        if (std::int64_t(header.time) > latest)
            throw BlockRejected("The block is dated too far in the future.");
    }
    // An equal time is allowed, so several blocks may share the same second.
    if (header.time < tip().header.time)
        throw BlockRejected("The block is dated before the block it builds on.");
    if (block.transactions.empty() || !block.transactions.front().isCoinbase())
        throw BlockRejected("The block does not start with a coinbase transaction.");

    // Kept beyond the merkle check: the same ids name the outputs added to the view and appear in
    // error messages.
    std::vector<Hash256> txids;
    for (const Transaction &tx : block.transactions)
        txids.push_back(tx.txid());
    if (merkleRoot(txids) != header.merkleRoot)
        throw BlockRejected("The block's merkle root does not match its transactions.");

    // The height makes coinbases of different blocks differ, and so their txids. Without it two
    // identical coinbases would share outpoints, and the later coin would replace the earlier one
    // in the coin set.
    const Transaction &coinbase = block.transactions.front();
    const auto coinbaseHeight = readHeightPush(coinbase.inputs.front().scriptSig);
    if (!coinbaseHeight || *coinbaseHeight != newHeight)
        throw BlockRejected("The coinbase does not start with the block's height.");

    BlockView view(_coins);
    std::int64_t fees = 0;
    bool anyWitness = false;
    // Starts after the coinbase, whose outputs are not added to the view, so no transaction can
    // spend the reward of its own block.
    for (std::size_t i = 1; i < block.transactions.size(); ++i) {
        const Transaction &tx = block.transactions[i];
        try {
            checkTransactionShape(tx);
            if (!isFinal(tx, newHeight, header.time))
                throw TxRejected("The transaction's lock time has not passed yet.");
            fees += checkInputs(tx, [&view](const OutPoint &p) { return view.find(p); }, newHeight);
        } catch (const TxRejected &e) {
            throw BlockRejected("Transaction " + toDisplayHex(txids[i]) + " is invalid: " + e.what());
        }
        anyWitness = anyWitness || tx.hasWitness();
        // Recorded only after the inputs are checked, since the lookup hides spent coins. Adding
        // the outputs now lets later transactions in the block spend them, but not earlier ones.
        for (const TxIn &in : tx.inputs)
            view.spend(in.prevout);
        for (std::uint32_t v = 0; v < tx.outputs.size(); ++v)
            view.add(OutPoint{txids[i], v}, Coin{tx.outputs[v], newHeight, false, header.time});
    }

    std::int64_t paid = 0;
    for (const TxOut &out : coinbase.outputs) {
        // Tested for each output, because a negative value would lower the sum and hide an excess
        // in another output.
        if (out.value < 0 || out.value > kMaxMoneySat)
            throw BlockRejected("The coinbase has an output of impossible value.");
        paid += out.value;
    }
    // Paying less than the limit is accepted. With fees of 300, the coinbase may pay up to the
    // subsidy plus 300.
    if (paid > kBlockSubsidySat + fees)
        throw BlockRejected("The coinbase pays " + std::to_string(paid) + " sat, more than the "
                            + std::to_string(kBlockSubsidySat + fees) + " sat of reward and fees.");

    // A commitment is needed only when a transaction other than the coinbase has witness data.
    if (anyWitness) {
        const std::vector<Transaction> others(block.transactions.begin() + 1, block.transactions.end());
        const auto committed = findWitnessCommitment(coinbase);
        const auto &reserved = coinbase.inputs.front().witness;
        if (!committed || reserved.size() != 1 || reserved.front().size() != 32)
            throw BlockRejected("The block carries witness data but no witness commitment.");
        // The coinbase holds the commitment and so cannot be covered by it; a zero hash stands in
        // its place as the first leaf.
        std::vector<Hash256> leaves{Hash256{}};
        for (const Transaction &tx : others)
            leaves.push_back(tx.wtxid());
        Hash256 reservedValue{};
        std::copy(reserved.front().begin(), reserved.front().end(), reservedValue.begin());
        // The commitment is the hash of the witness root joined with the 32-byte value from the
        // coinbase's witness.
        if (hashPair(merkleRoot(leaves), reservedValue) != *committed)
            throw BlockRejected("The block's witness commitment does not match its transactions.");
    }

    _blocks.push_back(block);
    _tipHash = header.hash();
    apply(_blocks.back(), newHeight);
}

// Checks nothing itself. It works transaction by transaction so that a coin created earlier in the
// block exists when a later one spends it.
void Chain::apply(const Block &block, std::int64_t height)
{
    for (std::size_t i = 0; i < block.transactions.size(); ++i) {
        const Transaction &tx = block.transactions[i];
        const Hash256 txid = tx.txid();
        const bool coinbase = i == 0;
        if (!coinbase) {
            for (const TxIn &in : tx.inputs)
                _coins.spend(in.prevout);
        }
        for (std::uint32_t v = 0; v < tx.outputs.size(); ++v) {
            // Skipped outputs still count in v: with an unspendable output 0 and a payment at 1,
            // the coin is stored under index 1.
            if (isUnspendable(tx.outputs[v].script))
                continue;
            _coins.add(OutPoint{txid, v}, Coin{tx.outputs[v], height, coinbase, block.header.time});
        }
    }
}

} // namespace tamsel::devnet
