// The work units handed out by the API, kept until they are submitted or
// pushed out by newer ones.
#pragma once

#include "chain/block.h"

#include <deque>
#include <optional>
#include <string>

namespace tamsel::devnet {

class WorkBook {
public:
    // Work older than this many newer units is forgotten.
    static constexpr std::size_t kCapacity = 512;

    // A fresh random id: 32 hex digits.
    static std::string newWorkId();
    // Keeps the block (nonce still open) under the id.
    void add(std::string workId, Block block);
    std::optional<Block> find(const std::string &workId) const;

private:
    struct Entry {
        std::string workId;
        Block block;
    };
    std::deque<Entry> _entries;
};

} // namespace tamsel::devnet
