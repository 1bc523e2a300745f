#include "mining/worker_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tamsel::mining {

namespace {
// Linux keeps thread names to 15 characters plus the terminator.
constexpr std::size_t kMaxThreadName = 15;
} // namespace

void setCurrentThreadName(const std::string &name)
{
    pthread_setname_np(pthread_self(), name.substr(0, kMaxThreadName).c_str());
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
