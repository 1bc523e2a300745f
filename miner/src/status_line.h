// The lines the headless miner prints: a periodic status line and one line
// per found block.
#pragma once

#include "mining/engine_types.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tamsel::miner {

// What a status line reports.
struct StatusSnapshot {
    std::string state;                     // "starting", "mining", "paused", "failed", "stopped"
    std::string where;                     // "pool host:port" or "server https://..."
    std::optional<double> recentHashrate;  // hashes per second over the last 10 s, when known
    double hashrate = 0;                   // hashes per second over the last 60 s
    std::int64_t height = 0;
    std::int64_t accepted = 0;
    std::int64_t rejected = 0;
    std::optional<std::string> note;       // the engine's error or status text, raw
};

// The hash rate between two readings of an engine's running hash total: the
// status line's short-term figure.
class RecentRate {
public:
    using Clock = std::chrono::steady_clock;
    // Hashes per second since the previous reading; none for the first reading
    // or when the total went back (a new engine).
    std::optional<double> update(Clock::time_point at, std::uint64_t total);
    // Forgets the previous reading (no engine running).
    void reset() { _last.reset(); }

private:
    struct Reading {
        Clock::time_point at;
        std::uint64_t total;
    };
    std::optional<Reading> _last;
};

// "1.23 kH/s"; rates below 1000 keep one decimal.
std::string formatHashrate(double hashesPerSecond);

// "2024-05-01 12:00:00Z mining pool 10.0.0.5:3333 | 10s 1.2 kH/s | 60s 1.1 kH/s | height 1234 | accepted 3 rejected 0 | note"
std::string formatStatusLine(std::chrono::system_clock::time_point now, const StatusSnapshot &status);

// "... block found: height 1234, txid 00ab..., reward 50 TMSL"
std::string formatFoundBlock(std::chrono::system_clock::time_point now, std::int64_t height, const std::string &txid,
                             std::int64_t rewardSat);

} // namespace tamsel::miner
