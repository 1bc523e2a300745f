// The hash rate over a sliding 60-second window of per-scan hash counts.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace tamsel::mining {

class HashrateWindow {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kSpan{60};
    // A short history is still divided by at least this, so one early scan does not spike the rate.
    static constexpr std::chrono::milliseconds kMinWindow{2000};

    void add(Clock::time_point at, std::uint64_t hashes);
    // Drops the samples older than the span, then: their hashes over the time
    // since the oldest of them (whole milliseconds, at least kMinWindow); 0 without samples.
    double rate(Clock::time_point now);
    // Every hash ever added, so a reader can rate any interval of its own.
    std::uint64_t total() const { return _total; }

private:
    struct Sample {
        Clock::time_point at;
        std::uint64_t hashes;
    };
    void prune(Clock::time_point now);

    std::deque<Sample> _samples;
    std::uint64_t _total = 0;
};

} // namespace tamsel::mining
