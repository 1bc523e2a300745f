/*
 * Keeps per-scan hash counts in time order and turns them into a rate; adding and reading both
 * expire old samples from the front, which works only while times do not go backwards.
 */
#include "mining/hashrate_window.h"

#include <algorithm>

namespace tamsel::mining {

void HashrateWindow::add(Clock::time_point at, std::uint64_t hashes)
{
    prune(at);
    _samples.push_back({at, hashes});
    _total += hashes;
}

void HashrateWindow::prune(Clock::time_point now)
{
    while (!_samples.empty() && now - _samples.front().at > kSpan)
        _samples.pop_front();
}

double HashrateWindow::rate(Clock::time_point now)
{
    prune(now);
    if (_samples.empty())
        return 0.0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - _samples.front().at);
    // One scan of 500 hashes read 400 ms later gives 500 / 2.0 = 250 per second, not 1250.
    const auto window = std::max(elapsed, kMinWindow);
    double hashes = 0;
    for (const Sample &sample : _samples)
        hashes += static_cast<double>(sample.hashes);
    return hashes / (static_cast<double>(window.count()) / 1000.0);
}

} // namespace tamsel::mining
