// How the computer fares while tamsel-miner's engines hash: the event thread's
// timer latency and the time its own work takes, and the CPU share the workers
// actually take at each setting.
//
//   tamsel-miner-bench [--engine pool|direct] [--seconds N] [--skip-share] [--skip-latency]
//
// It runs the real miner controller and engines against a local pool (or a
// local HTTPS API server) whose work is never solved, so the workers hash
// without pause, and prints a small table.
#include "backends.h"
#include "mining/block_history.h"
#include "mining/controller.h"
#include "mining/thread_plan.h"
#include "store/prefs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace std::chrono_literals;
using namespace tamsel;

namespace {

constexpr auto kTimerInterval = 10ms;
constexpr auto kWarmUp = 5s;
constexpr std::chrono::seconds kRound{5};
constexpr auto kRoundWarmUp = 1s;
constexpr auto kBurstPhase = 2s;
constexpr auto kBurstGap = 100ms;
constexpr auto kBurstWork = 5ms;
constexpr std::chrono::seconds kDefaultSeconds{30};
constexpr std::array<int, 4> kShares = {10, 30, 50, 100};

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void spin(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

struct Latency {
    double p50 = 0, p99 = 0, max = 0;
    std::size_t samples = 0;
};

// Lateness of each tick of a 10 ms repeating timer on the event thread, in
// milliseconds, added to `gaps`.
void recordTimerGaps(std::chrono::milliseconds duration, std::vector<double> &gaps)
{
    QElapsedTimer clock;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(kTimerInterval);
    qint64 last = -1;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            gaps.push_back(static_cast<double>(now - last) / 1e6 - static_cast<double>(kTimerInterval.count()));
        last = now;
    });
    clock.start();
    timer.start();
    spin(duration);
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Wall-clock time the event thread needs for a fixed amount of its own CPU
// work (what a page does when it lays itself out), in milliseconds, added to
// `spans`: near the work itself when nothing competes for the processor.
void recordWorkBursts(std::chrono::milliseconds duration, std::vector<double> &spans)
{
    QElapsedTimer clock;
    QTimer timer;
    timer.setInterval(kBurstGap);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        clock.start();
        const double until = threadCpuMs() + static_cast<double>(kBurstWork.count());
        volatile std::uint64_t x = 1;
        while (threadCpuMs() < until)
            x = x * 6364136223846793005ULL + 1;
        spans.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    });
    timer.start();
    spin(duration);
}

Latency summarize(std::vector<double> gaps)
{
    std::sort(gaps.begin(), gaps.end());
    Latency result;
    result.samples = gaps.size();
    if (gaps.empty())
        return result;
    const auto at = [&](double q) { return gaps[static_cast<std::size_t>(q * static_cast<double>(gaps.size() - 1))]; };
    result.p50 = at(0.50);
    result.p99 = at(0.99);
    result.max = gaps.back();
    return result;
}

// One mining session at a CPU share, through the real controller.
class Session {
public:
    Session(const bench::Backend &backend, int percent)
        : _prefs(_dir.filePath("preferences.json"))
        , _history(_prefs)
    {
        wait(_prefs.setMinerTarget(backend.target()));
        wait(_prefs.setPoolUrl(backend.poolUrl()));
        wait(_prefs.setApiBase(backend.apiBase()));
        wait(_prefs.setCpuPercent(percent));
        mining::ControllerParts parts;
        parts.sleepInhibitor = std::make_unique<power::SleepInhibitor>([](std::uint32_t) {});
        _controller = std::make_unique<mining::MinerController>(backend.address(), _history, _prefs, std::move(parts));
        wait(_controller->start());
        if (!_controller->running())
            throw std::runtime_error("mining did not start: " +
                                     _controller->lastStartError().value_or("no reason").toStdString());
    }
    ~Session() { wait(_controller->stop()); }

private:
    QTemporaryDir _dir;
    store::Prefs _prefs;
    mining::BlockHistory _history;
    std::unique_ptr<mining::MinerController> _controller;
};

// Threads at normal priority that spin on every processor: what a miner
// without lowered priorities does to the event thread.
class NormalPriorityLoad {
public:
    explicit NormalPriorityLoad(int threads)
    {
        for (int i = 0; i < threads; ++i)
            _threads.emplace_back([this] {
                volatile std::uint64_t x = 0;
                while (!_stop.load(std::memory_order_relaxed))
                    x = x * 6364136223846793005ULL + 1;
            });
    }
    ~NormalPriorityLoad()
    {
        _stop = true;
        for (auto &thread : _threads)
            thread.join();
    }

private:
    std::atomic<bool> _stop{false};
    std::vector<std::thread> _threads;
};

void printLatency(const char *what, const Latency &latency)
{
    std::printf("  %-44s p50 %6.3f ms  p99 %7.3f ms  max %7.3f ms  (%zu samples)\n", what, latency.p50,
                latency.p99, latency.max, latency.samples);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool pool = !(args.contains("--engine") && args.value(args.indexOf("--engine") + 1) == "direct");
    std::chrono::seconds seconds = kDefaultSeconds;
    if (args.contains("--seconds"))
        seconds = std::chrono::seconds(args.value(args.indexOf("--seconds") + 1).toInt());
    const int cores = mining::logicalProcessors();

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("tamsel-miner-bench: %s engine, %d logical processors, load average %.2f %.2f %.2f, %lld s per figure\n",
                pool ? "pool" : "direct", cores, load[0], load[1], load[2], static_cast<long long>(seconds.count()));

    const std::unique_ptr<bench::Backend> backend = pool ? bench::makePoolBackend() : bench::makeServerBackend();

    if (!args.contains("--skip-latency")) {
        // The three conditions take turns in short rounds, so that whatever
        // else the machine does weighs on each of them alike.
        std::printf("Event-thread timer latency (10 ms repeating timer, lateness per tick), %lld rounds of %lld s:\n",
                    static_cast<long long>(seconds / kRound), static_cast<long long>(kRound.count()));
        std::vector<double> idle, mining, reference;
        std::vector<double> idleWork, miningWork, referenceWork;
        for (auto done = 0s; done < seconds; done += kRound) {
            recordTimerGaps(kRound, idle);
            recordWorkBursts(kBurstPhase, idleWork);
            {
                Session session(*backend, 100);
                spin(kRoundWarmUp);
                recordTimerGaps(kRound, mining);
                recordWorkBursts(kBurstPhase, miningWork);
            }
            {
                NormalPriorityLoad burn(cores);
                spin(kRoundWarmUp);
                recordTimerGaps(kRound, reference);
                recordWorkBursts(kBurstPhase, referenceWork);
            }
        }
        printLatency("idle", summarize(idle));
        printLatency("mining at 100 % (workers at idle priority)", summarize(mining));
        printLatency("reference: normal-priority spinning threads", summarize(reference));
        std::printf("Wall time of 5 ms of CPU work on the event thread:\n");
        printLatency("idle", summarize(idleWork));
        printLatency("mining at 100 % (workers at idle priority)", summarize(miningWork));
        printLatency("reference: normal-priority spinning threads", summarize(referenceWork));
    }

    if (!args.contains("--skip-share")) {
        std::printf("CPU share used (process CPU time over the window / (window x processors)):\n");
        for (const int percent : kShares) {
            const mining::ThreadPlan plan = mining::planForPercent(percent, cores);
            Session session(*backend, percent);
            spin(kWarmUp);
            const double before = processCpuSeconds();
            QElapsedTimer window;
            window.start();
            spin(seconds);
            const double used = processCpuSeconds() - before;
            const double elapsed = static_cast<double>(window.nsecsElapsed()) / 1e9;
            const double planned = plan.threads * plan.duty / cores;
            std::printf("  setting %3d %%: plan %2d threads x duty %.2f = %5.1f %%, used %5.1f %% (%.2f processors)\n",
                        percent, plan.threads, plan.duty, 100.0 * planned, 100.0 * used / (elapsed * cores),
                        used / elapsed);
        }
    }
    return 0;
}
