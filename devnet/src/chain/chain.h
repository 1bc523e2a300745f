// The devnet's chain: the blocks from the first one to the tip and the coins
// they leave unspent. There are no forks: a block either extends the tip or
// is refused.
#pragma once

#include "chain/block.h"
#include "chain/coin.h"
#include "chain/params.h"
#include "chain/pow_hasher.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace tamsel::devnet {

// A block that does not extend the chain; the message says why, as a sentence.
class BlockRejected : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Chain {
public:
    // A chain holding only the fixed first block.
    Chain(ChainParams params, std::shared_ptr<const PowHasher> hasher);

    // Replays saved blocks (the first one included) on a fresh coin set.
    // Proof of work was checked when each block was first accepted and is not
    // hashed again; everything else is. BlockRejected when a block does not fit.
    static Chain restore(ChainParams params, std::shared_ptr<const PowHasher> hasher,
                         std::vector<Block> blocks);

    // Checks the block fully against the tip and the coins and makes it the new tip.
    void connect(const Block &block);

    std::int64_t height() const { return static_cast<std::int64_t>(_blocks.size()) - 1; }
    const Block &tip() const { return _blocks.back(); }
    const Hash256 &tipHash() const { return _tipHash; }
    const std::vector<Block> &blocks() const { return _blocks; }
    const CoinSet &coins() const { return _coins; }
    const ChainParams &params() const { return _params; }
    const Target &target() const { return _target; }
    const PowHasher &hasher() const { return *_hasher; }
    std::shared_ptr<const PowHasher> hasherHandle() const { return _hasher; }

    // The block that makes the first block of every devnet.
    static Block genesisBlock(std::uint32_t bits);

private:
    enum class Proof { check, trust };

    void connectChecked(const Block &block, Proof proof);
    void apply(const Block &block, std::int64_t height);

    ChainParams _params;
    Target _target{};
    std::shared_ptr<const PowHasher> _hasher;
    std::vector<Block> _blocks;
    Hash256 _tipHash{};
    CoinSet _coins;
};

} // namespace tamsel::devnet
