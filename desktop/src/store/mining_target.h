// Where the user wants to mine: the pool first with the API server as fallback,
// the pool only, or the API server only. Stored under "miner.target" by name.
#pragma once

#include <string_view>

namespace tamsel::mining {

// `automatic` is the "auto" choice (auto is a C++ keyword).
enum class MiningTarget { automatic, pool, direct };

// "auto", "pool" or "direct".
constexpr std::string_view miningTargetName(MiningTarget target)
{
    switch (target) {
    case MiningTarget::pool:
        return "pool";
    case MiningTarget::direct:
        return "direct";
    case MiningTarget::automatic:
        break;
    }
    return "auto";
}

// Exactly "pool" or "direct" choose those; any other text, in any letter case,
// means automatic.
constexpr MiningTarget miningTargetFromName(std::string_view name)
{
    if (name == "pool")
        return MiningTarget::pool;
    if (name == "direct")
        return MiningTarget::direct;
    return MiningTarget::automatic;
}

} // namespace tamsel::mining
