/*
 * Supplies the pieces that chain tests are put together from. The hasher and the two wallets are
 * built on first use and then shared for the rest of the run, so keys and addresses repeat from
 * test to test. Mining turns a template into a solved block and connects it, after which the
 * block's coinbase can be picked out as a coin and spent in a signed transaction.
 */
#include "support/chain_fixture.h"

#include "wallet/tx.h"

#include <stdexcept>

namespace tamsel::devnet::testing {

std::shared_ptr<const PowHasher> hasher()
{
    static const std::shared_ptr<const PowHasher> shared = PowHasher::open(TAMSEL_HASHLIB_PATH);
    return shared;
}

ChainParams testParams()
{
    ChainParams params;
    params.bits = kTestBits;
    return params;
}

const wallet::Wallet &alice()
{
    static const wallet::Wallet w = wallet::Wallet::fromMnemonic(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
    return w;
}

const wallet::Wallet &bob()
{
    static const wallet::Wallet w = wallet::Wallet::fromMnemonic(
        "legal winner thank year wave sausage worth useful legal winner thank yellow");
    return w;
}

Bytes scriptOf(const wallet::Wallet &w)
{
    return wallet::p2wpkhScript(w.keyHash());
}

Block solve(const Chain &chain, const BlockTemplate &tpl)
{
    Block block = tpl.block(Bytes(kExtranonceBytes, 0x00));
    // Only the nonce varies here. In test mode about every second hash qualifies, so ten misses in
    // a row have a chance of 1 in 1024; a much harder target could use up the range and throw.
    const auto scan = chain.hasher().scan(block.header.serialize(), chain.target(), 0, 1'000'000);
    if (!scan.nonce)
        throw std::runtime_error("no nonce found for a test block");
    block.header.nonce = *scan.nonce;
    return block;
}

void mineBlocks(Chain &chain, Mempool &mempool, const Bytes &script, int count)
{
    for (int i = 0; i < count; ++i) {
        chain.connect(solve(chain, BlockTemplate::assemble(chain, mempool, script)));
        // Runs after each connect, so the mempool is checked against the new tip before the next
        // template draws from it.
        mempool.revalidate(chain);
    }
}

Transaction signedSpend(const wallet::Wallet &owner, const std::vector<Spendable> &coins,
                        const std::vector<TxOut> &outputs)
{
    wallet::Transaction tx;
    for (const Spendable &coin : coins) {
        wallet::TxIn in;
        in.txid = toDisplayHex(coin.point.txid);
        in.vout = coin.point.vout;
        in.value = coin.value;
        // Every coin is signed as the owner's, so a coin that pays another script does not belong
        // in `coins`.
        in.prevScript = scriptOf(owner);
        tx.inputs.push_back(in);
    }
    for (const TxOut &out : outputs)
        tx.outputs.push_back(wallet::TxOut{out.value, out.script});
    std::vector<wallet::SecureBytes> keys;
    for (std::size_t i = 0; i < coins.size(); ++i)
        keys.emplace_back(owner.privKey().view());
    tx.sign(keys);
    return Transaction::parse(tx.serialize());
}

Spendable coinbaseCoin(const Chain &chain, std::int64_t height)
{
    // Blocks are indexed by height, and at() throws for a height above the tip; a negative one
    // becomes a huge index and throws too.
    const Transaction &coinbase = chain.blocks().at(static_cast<std::size_t>(height)).transactions.front();
    return Spendable{OutPoint{coinbase.txid(), 0}, coinbase.outputs.front().value};
}

} // namespace tamsel::devnet::testing
