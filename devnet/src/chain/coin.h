// Unspent outputs and the set that holds them.
#pragma once

#include "chain/transaction.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tamsel::devnet {

struct Coin {
    TxOut output;
    std::int64_t height = 0;     // the block that created it
    bool coinbase = false;
    std::uint32_t blockTime = 0;
};

// Finds the coin an outpoint names, or nothing when it does not exist or is spent.
using CoinLookup = std::function<const Coin *(const OutPoint &)>;

// The unspent outputs, indexed by outpoint and by output script.
class CoinSet {
public:
    const Coin *find(const OutPoint &point) const;
    void add(const OutPoint &point, Coin coin);
    void spend(const OutPoint &point);
    // The outpoints of the coins that pay the script, in outpoint order.
    std::vector<OutPoint> paying(const Bytes &script) const;
    std::size_t size() const { return _coins.size(); }

private:
    std::map<OutPoint, Coin> _coins;
    std::map<std::string, std::set<OutPoint>> _byScript; // keyed by the script's bytes
};

} // namespace tamsel::devnet
