// Faults that tests switch on through the control endpoint, one per target:
// the four API endpoints and the pool.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::devnet {

enum class FaultTarget { balance, work, submit, broadcast, pool };

enum class FaultKind {
    delay,          // answer late
    status429,      // "too many requests" with a JSON error
    status500,      // a server error with a JSON "error" text
    status503Html,  // an HTML page, as a proxy in front of a server sends
    malformed,      // a reply of the right shape with a field of the wrong form
    foreignPayout,  // work whose coinbase pays part of the reward to another script
    disconnect,     // the pool closes the connection after authorizing it
    garbage,        // the pool sends a line that is not JSON
    noNotify,       // the pool authorizes and then sends no work
};

inline constexpr std::chrono::milliseconds kMaxFaultDelay{120'000};
// What work with a foreign payout gives away, as a pool that keeps a fee would.
inline constexpr std::int64_t kDivertedSat = 1'000'000;

struct Fault {
    FaultKind kind = FaultKind::delay;
    std::chrono::milliseconds delay{0}; // for FaultKind::delay
    int remaining = 0;                  // requests it still applies to; 0 until cleared
};

class FaultBoard {
public:
    // Reads {"target": ..., "kind": ..., "times": n, "delay_ms": n} and sets
    // the fault; returns the reason when the request is not acceptable.
    std::optional<std::string> setFromJson(const nlohmann::json &request);
    // Clears one target's fault, or all when none is named.
    void clear(std::optional<FaultTarget> target = std::nullopt);

    // The fault for the next use of the target, counted as used.
    std::optional<Fault> take(FaultTarget target);
    // The fault in force for the target, not counted.
    std::optional<Fault> peek(FaultTarget target) const;

    nlohmann::ordered_json toJson() const;

    static std::optional<FaultTarget> targetFromName(std::string_view name);
    static std::string_view nameOf(FaultTarget target);
    static std::optional<FaultKind> kindFromName(std::string_view name);
    static std::string_view nameOf(FaultKind kind);
    static bool fits(FaultTarget target, FaultKind kind);

private:
    std::map<FaultTarget, Fault> _faults;
};

} // namespace tamsel::devnet
