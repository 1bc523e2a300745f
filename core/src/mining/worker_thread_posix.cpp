#include "mining/worker_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tamsel::mining {


std::string fitThreadName(const std::string &name)
{
    if (name.size() <= kMaxThreadName)
        return name;
    // Keep the worker's index: shorten the part before the last '-' instead.
    const std::size_t dash = name.rfind('-');
    if (dash == std::string::npos || name.size() - dash >= kMaxThreadName)
        return name.substr(0, kMaxThreadName);
    const std::string suffix = name.substr(dash);
    return name.substr(0, kMaxThreadName - suffix.size()) + suffix;
}

void setCurrentThreadName(const std::string &name)
{
    pthread_setname_np(pthread_self(), fitThreadName(name).c_str());
}

void lowerCurrentThreadPriority()
{
#ifdef SCHED_IDLE
    sched_param param{};
    param.sched_priority = 0;
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0)
        return;
#endif
    // Fall back to the weakest nice value for this thread alone.
    constexpr int kLowestNice = 19;
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kLowestNice);
}

} // namespace tamsel::mining
