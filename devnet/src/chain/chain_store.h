// The chain file in the data folder: every block and the waiting transactions,
// replaced atomically on each save.
#pragma once

#include "chain/mempool.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

namespace tamsel::devnet {

class ChainStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ChainStore {
public:
    struct Contents {
        std::vector<Block> blocks;
        std::vector<Transaction> mempool;
    };

    explicit ChainStore(QString path) : _path(std::move(path)) {}

    // None when there is no file yet; ChainStoreError when it cannot be read.
    std::optional<Contents> load() const;
    // Writes a temporary file and renames it over the old one.
    void save(const Chain &chain, const Mempool &mempool) const;

    const QString &path() const { return _path; }

private:
    QString _path;
};

} // namespace tamsel::devnet
