/*
 * Keeps unspent coins in two maps that must change together: one by outpoint, one from script
 * bytes to outpoints. Adding and spending update both.
 */
#include "chain/coin.h"

namespace tamsel::devnet {

namespace {

std::string keyOf(const Bytes &script)
{
    return std::string(script.begin(), script.end());
}

} // namespace

const Coin *CoinSet::find(const OutPoint &point) const
{
    const auto it = _coins.find(point);
    return it == _coins.end() ? nullptr : &it->second;
}

void CoinSet::add(const OutPoint &point, Coin coin)
{
    // Indexed first, because the next line moves the coin and its script away.
    _byScript[keyOf(coin.output.script)].insert(point);
    _coins.insert_or_assign(point, std::move(coin));
}

void CoinSet::spend(const OutPoint &point)
{
    const auto it = _coins.find(point);
    // Spending an unknown outpoint does nothing, so callers must check existence themselves.
    if (it == _coins.end())
        return;
    const auto index = _byScript.find(keyOf(it->second.output.script));
    if (index != _byScript.end()) {
        index->second.erase(point);
        // Scripts without coins are dropped, so the index does not grow with spent history.
        if (index->second.empty())
            _byScript.erase(index);
    }
    // Erased last, since the index lookup reads the script from this entry.
    _coins.erase(it);
}

std::vector<OutPoint> CoinSet::paying(const Bytes &script) const
{
    const auto it = _byScript.find(keyOf(script));
    if (it == _byScript.end())
        return {};
    return {it->second.begin(), it->second.end()};
}

} // namespace tamsel::devnet
