// The devnet's chain: blocks, maturity, the mempool's checks and the chain file.
#include "chain/chain_store.h"
#include "chain/mempool.h"
#include "chain/signature.h"
#include "support/chain_fixture.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tamsel::devnet {
namespace {

using namespace testing;
using ::testing::HasSubstr;

// Runs a chain and a mempool inside the test, with no process or network, and new ones for each
// test. mineBlocks is given both, so transactions waiting in the mempool go into the blocks it
// mines.
class DevnetChain : public ::testing::Test {
protected:
    Chain chain{testParams(), hasher()};
    Mempool mempool;

    // A coinbase of alice's that has just become spendable in the next block.
    Spendable matureCoin()
    {
        mineBlocks(chain, mempool, scriptOf(alice()), 1);
        // Read before bob's blocks are added: it is the height of alice's block, by which her coin
        // is looked up afterwards.
        const std::int64_t height = chain.height();
        mineBlocks(chain, mempool, scriptOf(bob()), static_cast<int>(kCoinbaseMaturity) - 1);
        return coinbaseCoin(chain, height);
    }

    std::string refusal(const Transaction &tx)
    {
        // Only TxRejected counts as a refusal; any other exception escapes and fails the test.
        try {
            mempool.accept(tx, chain);
        } catch (const TxRejected &e) {
            return e.what();
        }
        return "accepted";
    }
};

TEST_F(DevnetChain, MinedBlocksPayTheirCoinbaseToTheMiner)
{
    mineBlocks(chain, mempool, scriptOf(alice()), 3);
    EXPECT_EQ(chain.height(), 3);
    const auto coins = chain.coins().paying(scriptOf(alice()));
    ASSERT_EQ(coins.size(), 3u);
    const Coin *coin = chain.coins().find(coins.front());
    EXPECT_TRUE(coin->coinbase);
    EXPECT_EQ(coin->output.value, kBlockSubsidySat);
}

// Starts from one valid block and breaks one rule in each copy. The refused blocks must leave the
// chain at height 0, and the valid one must still connect after them.
TEST_F(DevnetChain, RefusesBlocksThatBreakTheRules)
{
    const BlockTemplate tpl = BlockTemplate::assemble(chain, mempool, scriptOf(alice()));
    const Block good = solve(chain, tpl);

    Block badPow = good;
    // The target is easy enough that a neighbouring nonce may meet it too, so the nonce moves on
    // until the hash really misses.
    while (chain.hasher().meets(badPow.header.serialize(), chain.target()))
        ++badPow.header.nonce;
    Block notOnTip = good;
    // The header is not solved again, so its hash may miss the target as well. The expected
    // message therefore relies on the tip being checked before the proof of work.
    notOnTip.header.prevHash[0] ^= 1;
    Block badRoot = good;
    badRoot.header.merkleRoot[0] ^= 1;
    // Solved again after the change, so that the proof of work holds and only the merkle root is
    // wrong.
    badRoot.header.nonce = chain.hasher().scan(badRoot.header.serialize(), chain.target(), 0, 1'000'000).nonce.value();
    // Here the template is changed and then solved, which keeps the merkle root and proof of work
    // right. The coinbase claims 1 sat too much.
    BlockTemplate greedy = tpl;
    greedy.coinbase.payouts.front().value += 1;
    Block overpaid = solve(chain, greedy);
    BlockTemplate wrongHeight = tpl;
    // The next block is at height 1, so a coinbase that says 7 contradicts its place in the chain.
    wrongHeight.coinbase.height = 7;
    Block badHeight = solve(chain, wrongHeight);

    const std::pair<Block, const char *> cases[] = {
        {badPow, "does not meet its target"},
        {notOnTip, "does not build on the current tip"},
        {badRoot, "merkle root"},
        {overpaid, "more than the"},
        {badHeight, "height"},
    };
    for (const auto &[block, reason] : cases) {
        try {
            chain.connect(block);
            ADD_FAILURE() << "accepted a block that should fail with " << reason;
        } catch (const BlockRejected &e) {
            EXPECT_THAT(e.what(), HasSubstr(reason));
        }
    }
    EXPECT_EQ(chain.height(), 0);
    chain.connect(good);
    EXPECT_EQ(chain.height(), 1);
}

// Offers the same transaction on both sides of the limit, so that one more block is all that
// differs between refusal and acceptance.
TEST_F(DevnetChain, MinedCoinsMatureAtOneHundredConfirmations)
{
    mineBlocks(chain, mempool, scriptOf(alice()), 1);
    // 1 block and 98 on top of it make 99 confirmations, one short.
    mineBlocks(chain, mempool, scriptOf(bob()), static_cast<int>(kCoinbaseMaturity) - 2);
    const Spendable coin = coinbaseCoin(chain, 1);
    const Transaction tx = signedSpend(alice(), {coin}, {TxOut{coin.value - 1000, scriptOf(bob())}});

    // 99 confirmations: the next block would be only the 99th on top of it.
    EXPECT_THAT(refusal(tx), HasSubstr("not mature yet: it has 99 of the 100 confirmations"));
    mineBlocks(chain, mempool, scriptOf(bob()), 1);
    EXPECT_EQ(refusal(tx), "accepted");
    mineBlocks(chain, mempool, scriptOf(bob()), 1);
    EXPECT_TRUE(mempool.entries().empty());
    // The coinbase and the payment: the mempool's transaction was mined, not merely dropped.
    EXPECT_EQ(chain.blocks().back().transactions.size(), 2u);
    const auto paid = chain.coins().paying(scriptOf(bob()));
    EXPECT_TRUE(std::any_of(paid.begin(), paid.end(), [&](const OutPoint &p) { return p.txid == tx.txid(); }));
}

// Every case spends, or claims to spend, the same mature coin. The refusals must leave no trace,
// since `good` needs that coin afterwards.
TEST_F(DevnetChain, MempoolRefusesWhatANodeWouldRefuse)
{
    const Spendable coin = matureCoin();
    const Bytes to = scriptOf(bob());
    const Transaction good = signedSpend(alice(), {coin}, {TxOut{coin.value - 10'000, to}});

    Transaction badSignature = good;
    badSignature.inputs[0].witness[0][10] ^= 0x01;
    // Bob's signature is valid for his own key, but the coin is locked to the hash of alice's.
    Transaction wrongKey = signedSpend(bob(), {coin}, {TxOut{coin.value - 10'000, to}});
    Transaction tooMuch = signedSpend(alice(), {coin}, {TxOut{coin.value + 1, to}});
    // Leaves a fee of 50 sat, too little for a transaction of this size.
    Transaction noFee = signedSpend(alice(), {coin}, {TxOut{coin.value - 50, to}});
    Transaction missing = signedSpend(alice(), {{OutPoint{Hash256{{9}}, 0}, coin.value}}, {TxOut{1000, to}});
    Transaction twice = signedSpend(alice(), {coin, coin}, {TxOut{1000, to}});
    Transaction altered = good; // a changed output breaks the signature too
    // Paying 1 sat less only raises the fee, so the signature is all that can fail.
    altered.outputs[0].value -= 1;

    const std::pair<Transaction, const char *> cases[] = {
        {badSignature, "signature"},
        {wrongKey, "public key does not match"},
        {tooMuch, "are more than the inputs"},
        {noFee, "below the minimum"},
        {missing, "does not exist or is already spent"},
        {twice, "twice"},
        {altered, "does not verify"},
    };
    for (const auto &[tx, reason] : cases)
        EXPECT_THAT(refusal(tx), HasSubstr(reason)) << reason;

    EXPECT_EQ(refusal(good), "accepted");
    EXPECT_EQ(refusal(good), "accepted"); // the same transaction again changes nothing
    EXPECT_EQ(mempool.entries().size(), 1u);
    // Pays a fee of 20,000 sat against 10,000 and is still refused: a higher fee does not replace
    // a waiting transaction.
    const Transaction conflict = signedSpend(alice(), {coin}, {TxOut{coin.value - 20'000, to}});
    EXPECT_THAT(refusal(conflict), HasSubstr("a transaction in the mempool already spends"));
}

// Calls the signature check directly, with a made-up coin and no chain.
TEST(DevnetSignature, VerifiesTheWalletsSignatureAndChecksHashType)
{
    const Spendable coin{OutPoint{Hash256{{7}}, 1}, 25 * kCoin};
    Transaction tx = signedSpend(alice(), {coin}, {TxOut{coin.value - 10'000, scriptOf(bob())}});
    EXPECT_EQ(p2wpkhSpendProblem(tx, 0, scriptOf(alice()), coin.value), std::nullopt);
    // A segwit signature also covers the value of the coin it spends, so a value that is off by 1
    // sat makes it fail.
    EXPECT_THAT(p2wpkhSpendProblem(tx, 0, scriptOf(alice()), coin.value + 1).value_or(""), HasSubstr("does not verify"));
    // The last byte of the signature item is its hash type. Changing it has to be reported as
    // such, not as a signature that does not verify.
    tx.inputs[0].witness[0].back() = 0x02;
    EXPECT_THAT(p2wpkhSpendProblem(tx, 0, scriptOf(alice()), coin.value).value_or(""), HasSubstr("SIGHASH_ALL"));
}

// Saves a chain with one waiting transaction, loads it again and compares the two, then damages
// the file in two ways.
TEST_F(DevnetChain, ChainFileKeepsBlocksAndWaitingTransactions)
{
    const Spendable coin = matureCoin();
    const Transaction tx = signedSpend(alice(), {coin}, {TxOut{coin.value - 10'000, scriptOf(bob())}});
    mempool.accept(tx, chain);

    QTemporaryDir dir;
    const ChainStore store(dir.filePath("chain.dat"));
    // Nothing has been saved yet: a missing file gives an empty result, while a damaged one
    // throws.
    EXPECT_EQ(store.load(), std::nullopt);
    store.save(chain, mempool);
    auto loaded = store.load();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->mempool.size(), 1u);
    EXPECT_EQ(loaded->mempool.front().txid(), tx.txid());
    // Rebuilt from the loaded blocks alone. The equal coin count shows that replaying them gives
    // back the set of unspent coins.
    const Chain restored = Chain::restore(testParams(), hasher(), loaded->blocks);
    EXPECT_EQ(restored.height(), chain.height());
    EXPECT_EQ(restored.tipHash(), chain.tipHash());
    EXPECT_EQ(restored.coins().size(), chain.coins().size());

    // A file cut short or of another kind is refused with a reason, not half read.
    QFile file(store.path());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Losing only the last 3 bytes leaves nearly the whole file readable, yet the load must fail
    // as a whole.
    file.resize(file.size() - 3);
    file.close();
    EXPECT_THROW(store.load(), ChainStoreError);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a chain file at all");
    // Closing writes out the buffered text, so that the load below reads it from the file.
    file.close();
    EXPECT_THROW(store.load(), ChainStoreError);
}

} // namespace
} // namespace tamsel::devnet
