// The devnet's chain state as the servers share it: the chain, the mempool
// and the chain file, on the event thread.
#pragma once

#include "chain/block_template.h"
#include "chain/chain_store.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace tamsel::devnet {

class Node : public QObject {
    Q_OBJECT

public:
    // Loads the chain file when there is one (ChainStoreError or BlockRejected
    // when it cannot be used), otherwise starts a new chain.
    Node(ChainParams params, std::shared_ptr<const PowHasher> hasher, ChainStore store,
         QObject *parent = nullptr);

    const Chain &chain() const { return _chain; }
    const Mempool &mempool() const { return _mempool; }
    const PowHasher &hasher() const { return _chain.hasher(); }

    BlockTemplate makeTemplate(const Bytes &payoutScript) const;

    // Where a block came from; blocks of miners are reported on the console.
    enum class Source { api, pool, devnet };

    // Connects the block (BlockRejected when it does not fit) and saves soon.
    void acceptBlock(const Block &block, Source source);
    // Adds the transaction to the mempool (TxRejected when it breaks a rule).
    Hash256 acceptTransaction(const Transaction &tx);

    // Writes the chain file now if anything changed since the last save;
    // ChainStoreError when it cannot.
    void saveNow();

signals:
    void tipChanged();
    void mempoolChanged();

private:
    static Chain loadChain(const ChainParams &params, std::shared_ptr<const PowHasher> hasher,
                           const ChainStore &store, std::vector<Transaction> &waiting);
    void scheduleSave();
    void saveQuietly();

    ChainStore _store;
    std::vector<Transaction> _restoredMempool;
    Chain _chain;
    Mempool _mempool;
    QTimer _saveTimer;
    bool _dirty = false;
};

} // namespace tamsel::devnet
