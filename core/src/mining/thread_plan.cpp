/*
 * Turns a CPU percentage into a thread count and a duty whose product is the wanted share of the
 * cores.
 */
#include "mining/thread_plan.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace tamsel::mining {

int logicalProcessors()
{
    // The standard library may report 0 when the count is unknown.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

ThreadPlan planForPercent(int percent, int cores)
{
    const int p = std::clamp(percent, kMinCpuPercent, kMaxCpuPercent);
    // 8 cores at 30 percent give x = 2.4, hence 3 threads at duty 0.8.
    const double x = std::max(1, cores) * static_cast<double>(p) / 100.0;
    ThreadPlan plan;
    plan.threads = std::max(1, static_cast<int>(std::ceil(x)));
    plan.duty = std::clamp(x / plan.threads, kMinDuty, kMaxDuty);
    return plan;
}

ThreadPlan planForPercent(int percent)
{
    return planForPercent(percent, logicalProcessors());
}

} // namespace tamsel::mining
