/*
 * Holds the chain and the mempool and changes them together. A block or transaction is first
 * checked by the chain or mempool, which throws if it refuses; only then is a save scheduled and a
 * signal sent to listeners. Saving runs through one dirty flag and one single-shot timer, which
 * saveNow bypasses when the caller wants the file written at once.
 */
#include "node/node.h"

#include <QTextStream>

#include <chrono>

namespace tamsel::devnet {

namespace {

// Changes are written a moment later, so that a burst of blocks costs one write.
constexpr std::chrono::milliseconds kSaveDelay{2000};

} // namespace

Chain Node::loadChain(const ChainParams &params, std::shared_ptr<const PowHasher> hasher,
                      const ChainStore &store, std::vector<Transaction> &waiting)
{
    auto saved = store.load();
    if (!saved)
        return Chain(params, std::move(hasher));
    // Handed out through `waiting` because the saved transactions can only be checked again once
    // the chain exists.
    waiting = std::move(saved->mempool);
    return Chain::restore(params, std::move(hasher), std::move(saved->blocks));
}

Node::Node(ChainParams params, std::shared_ptr<const PowHasher> hasher, ChainStore store, QObject *parent)
    : QObject(parent)
    , _store(std::move(store))
    , _chain(loadChain(params, std::move(hasher), _store, _restoredMempool))
{
    for (const Transaction &tx : _restoredMempool) {
        try {
            _mempool.accept(tx, _chain);
        } catch (const TxRejected &e) {
            QTextStream(stderr) << "tamsel-devnet: dropped a saved mempool transaction: " << e.what() << "\n";
        }
    }
    _restoredMempool.clear();
    _saveTimer.setSingleShot(true);
    _saveTimer.setInterval(kSaveDelay);
    connect(&_saveTimer, &QTimer::timeout, this, &Node::saveQuietly);
    if (_chain.height() == 0)
        scheduleSave(); // a new chain gets its file at once
}

BlockTemplate Node::makeTemplate(const Bytes &payoutScript) const
{
    return BlockTemplate::assemble(_chain, _mempool, payoutScript);
}

void Node::acceptBlock(const Block &block, Source source)
{
    // Connected first: if this throws, the mempool, the save timer and the listeners are left
    // alone. The mempool is then checked against the new tip before tipChanged, so templates made
    // by listeners see both changes.
    _chain.connect(block);
    _mempool.revalidate(_chain);
    scheduleSave();
    if (source != Source::devnet)
        QTextStream(stderr) << "tamsel-devnet: block " << _chain.height() << " "
                            << QString::fromStdString(toDisplayHex(_chain.tipHash())) << " mined through the "
                            << (source == Source::api ? "API" : "pool") << ", "
                            << block.transactions.size() - 1 << " payment(s)\n";
    emit tipChanged();
}

Hash256 Node::acceptTransaction(const Transaction &tx)
{
    const std::size_t before = _mempool.entries().size();
    const Hash256 txid = _mempool.accept(tx, _chain);
    // An unchanged size means that accept added nothing new, so there is nothing to save or
    // announce.
    if (_mempool.entries().size() != before) {
        QTextStream(stderr) << "tamsel-devnet: payment " << QString::fromStdString(toDisplayHex(txid))
                            << " waits for the next block\n";
        scheduleSave();
        emit mempoolChanged();
    }
    return txid;
}

void Node::scheduleSave()
{
    _dirty = true;
    // A running timer is not restarted, so steady changes cannot push the save back forever.
    if (!_saveTimer.isActive())
        _saveTimer.start();
}

void Node::saveNow()
{
    _saveTimer.stop();
    if (!_dirty)
        return;
    _store.save(_chain, _mempool);
    // Cleared only after save returns; if it throws, the changes still count as unsaved.
    _dirty = false;
}

void Node::saveQuietly()
{
    try {
        saveNow();
    } catch (const ChainStoreError &e) {
        QTextStream(stderr) << "tamsel-devnet: " << e.what() << "\n";
        _saveTimer.start(); // try again later; the chain is still in memory
    }
}

} // namespace tamsel::devnet
