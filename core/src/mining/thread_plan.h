// How many hashing threads, and what share of each one's time, a CPU share buys.
#pragma once

namespace tamsel::mining {

inline constexpr int kMinCpuPercent = 10;
inline constexpr int kMaxCpuPercent = 100;
inline constexpr double kMinDuty = 0.05;
inline constexpr double kMaxDuty = 1.0;

struct ThreadPlan {
    int threads = 1;
    double duty = 1.0; // share of each thread's time spent hashing, 0.05..1
};

// The number of logical processors, at least 1.
int logicalProcessors();

// percent is clamped to 10..100; x = cores × percent / 100; threads = x rounded
// up (at least 1); duty = x / threads, clamped to 0.05..1.
ThreadPlan planForPercent(int percent, int cores);
ThreadPlan planForPercent(int percent);

} // namespace tamsel::mining
