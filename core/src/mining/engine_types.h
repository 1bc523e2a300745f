// What both mining engines publish: their state, statistics snapshots and found blocks.
#pragma once

#include <QMetaType>

#include <cstdint>
#include <optional>
#include <string>

namespace tamsel::mining {

enum class EngineState { stopped, starting, running, paused, failed };

// One immutable snapshot of an engine's statistics.
struct MiningStats {
    int threads = 0;
    double duty = 1.0;              // share of each worker's time spent hashing, 0.05..1
    double hashrate = 0.0;          // hashes per second over the last 60 seconds
    int64_t height = 0;             // block being worked on, 0 before the first work
    int64_t accepted = 0;           // blocks (solo) or shares (pool) accepted
    int64_t rejected = 0;           // blocks or shares refused or failed
    std::optional<std::string> error;      // the engine's current problem
    std::optional<std::string> statusText; // a plain status line (pool engine only)
    std::uint64_t hashes = 0;       // hashes done since the engine was made
};

// A block the network accepted, paying this wallet.
struct FoundBlock {
    int64_t height = 0;
    std::string txid;       // coinbase transaction id, display order hex
    int64_t rewardSat = 0;
    int64_t foundAt = 0;    // whole seconds since 1970 (UTC)
};

} // namespace tamsel::mining

Q_DECLARE_METATYPE(tamsel::mining::MiningStats)
Q_DECLARE_METATYPE(tamsel::mining::FoundBlock)
