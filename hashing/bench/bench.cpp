// Measures hashes per second of the hashing library with 1, 2, 4, ... threads
// up to all logical processors, each thread calling the nonce scan in batches
// of about half a second, as the mining workers do.
//
//   tamselyp-bench [--library FILE] [--seconds S] [--threads N,N,...] [--batch S]
//   tamselyp-bench --path scalar|sse2|avx|avx512 [--pages normal|large] ...
//
// By default it loads the shipped library by path (the file next to this
// program) and runs its self-test first. --path or --pages measure one code
// path or page kind through the same code linked in directly. Besides the
// sustained rate it prints the sum of each thread's fastest batch, which on a
// shared machine is the better estimate of what the code can do; shorter
// batches (--batch) sharpen that estimate.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dispatch.h"
#include "loader.h"
#include "scan.h"

namespace {

using Clock = std::chrono::steady_clock;
using ScanFn = std::function<std::uint32_t(const std::uint8_t *, const std::uint8_t *, std::uint32_t,
                                           std::uint32_t, std::uint64_t *)>;

constexpr double kDefaultBatchSeconds = 0.5;
constexpr double kDefaultStepSeconds = 6.0;
// A small opening size because the speed is not known yet; runWorker times this batch and sizes
// the following ones from it.
constexpr std::uint32_t kFirstBatch = 16;
constexpr std::size_t kHeaderBytes = 80;
constexpr std::size_t kTargetBytes = 32;

struct Options {
    std::optional<std::string> library;
    std::optional<std::string> path;
    std::optional<std::string> pages;
    double seconds = kDefaultStepSeconds;
    double batchSeconds = kDefaultBatchSeconds;
    std::vector<unsigned> threads;
};

[[noreturn]] void usage(const char *why)
{
    std::fprintf(stderr,
                 "%s\nusage: tamselyp-bench [--library FILE] [--path scalar|sse2|avx|avx512] "
                 "[--pages normal|large] [--seconds S] [--threads N,N,...] [--batch S]\n",
                 why);
    std::exit(2);
}

// Keeps the order and any repeats of the list, so the sweep runs the steps exactly as typed.
std::vector<unsigned> parseThreads(const std::string &list)
{
    std::vector<unsigned> out;
    std::size_t start = 0;
    // The bound includes the end of the text, so an empty piece is still read: in "1,2," the last
    // start is 4, equal to the size, atoi turns the empty piece into 0 and the list is refused. In
    // "1,2" the start moves from 2 to 4, past the size of 3, and the loop ends.
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const int n = std::atoi(list.substr(start, comma - start).c_str());
        if (n <= 0)
            usage("--threads takes positive numbers separated by commas.");
        out.push_back(unsigned(n));
        start = comma + 1;
    }
    return out;
}

Options parseOptions(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each option takes exactly one value, so an option in last place is incomplete.
        if (i + 1 >= argc)
            usage(("missing value after " + arg).c_str());
        const std::string value = argv[++i];
        if (arg == "--library")
            o.library = value;
        else if (arg == "--path")
            o.path = value;
        else if (arg == "--pages")
            o.pages = value;
        else if (arg == "--seconds")
            o.seconds = std::atof(value.c_str());
        else if (arg == "--batch")
            o.batchSeconds = std::atof(value.c_str());
        else if (arg == "--threads")
            o.threads = parseThreads(value);
        else
            usage(("unknown option " + arg).c_str());
    }
    // atof gives 0 for text it cannot convert, so such a value is refused here as well.
    if (o.seconds <= 0 || o.batchSeconds <= 0)
        usage("--seconds and --batch must be positive.");
    return o;
}

// 1, 2, 4, ... and the number of logical processors itself.
std::vector<unsigned> defaultSweep()
{
    // hardware_concurrency may return 0 when the count is unknown; the sweep then still has one
    // step.
    const unsigned logical = std::max(1u, std::thread::hardware_concurrency());
    std::vector<unsigned> out;
    // Stopping below the processor count keeps it from being listed twice: 8 gives 1, 2, 4, 8 and
    // 12 gives 1, 2, 4, 8, 12.
    for (unsigned n = 1; n < logical; n *= 2)
        out.push_back(n);
    out.push_back(logical);
    return out;
}

// Null both for an unknown name and for a path that kernelFor does not offer; main reports the two
// alike.
const typ::Kernel *kernelNamed(const std::string &name)
{
    for (const typ::Path p : typ::kAllPaths) {
        const typ::Kernel *k = typ::kernelFor(p);
        if (k != nullptr && name == k->name)
            return k;
    }
    return nullptr;
}

struct ThreadResult {
    std::uint64_t hashes = 0;
    double seconds = 0;
    double bestBatchRate = 0; // the fastest batch: the rate with the least interference
};

// Scans batch after batch until the time is used up. The clock is checked between batches, so a
// run lasts up to about one batch longer than asked; the result holds the time really taken, and
// the rate is computed from that.
ThreadResult runWorker(const ScanFn &scan, unsigned index, double seconds, double batchSeconds,
                       std::atomic<bool> &failed)
{
    std::uint8_t header[kHeaderBytes];
    // The index goes into each byte, so neighbouring threads work on different headers.
    for (std::size_t i = 0; i < kHeaderBytes; ++i)
        header[i] = std::uint8_t(i * 7 + index);
    const std::uint8_t target[kTargetBytes] = {}; // met only by an all-zero hash
    // Threads start 2^24 nonces apart, thread 3 at 50331648; unsigned arithmetic lets the nonce
    // wrap past 2^32.
    std::uint32_t nonce = index << 24;
    std::uint32_t batch = kFirstBatch;

    ThreadResult result;
    const Clock::time_point start = Clock::now();
    for (;;) {
        const Clock::time_point before = Clock::now();
        std::uint64_t done = 0;
        scan(header, target, nonce, batch, &done);
        const double took = std::chrono::duration<double>(Clock::now() - before).count();
        // The scan's return value is the same for "none found" and for a failed hash, so the count
        // tells them apart: with a target that is practically never met, a short count means a
        // hash failed.
        if (done != batch) {
            failed = true;
            break;
        }
        result.hashes += done;
        nonce += batch;
        if (took > 0 && result.hashes > done) // the first batch only sizes the rest
            result.bestBatchRate = std::max(result.bestBatchRate, double(done) / took);
        // Aims the next batch at batchSeconds: 16 hashes in 0.01 s are 1600 per second, so with
        // 0.5 s the next batch is 800. The lower bound of 1 matters when one hash takes longer
        // than a batch should, as a batch of 0 would make no progress.
        if (took > 0)
            batch = std::max<std::uint32_t>(1, std::uint32_t(double(done) / took * batchSeconds));
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (result.seconds >= seconds)
            break;
    }
    return result;
}

struct Measurement {
    double rate = 0;          // sum over threads of hashes / seconds
    double bestBatchRate = 0; // sum over threads of their fastest batch
};

// Runs one step of the sweep. The results are sized before the first thread starts and each thread
// writes its own slot, so they need no lock; they are read after every join.
Measurement measure(const ScanFn &scan, unsigned threads, double seconds, double batchSeconds)
{
    std::vector<ThreadResult> results(threads);
    std::vector<std::thread> pool;
    std::atomic<bool> failed{false};
    // The index is captured by value because the loop changes t while earlier threads are still
    // running.
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] { results[t] = runWorker(scan, t, seconds, batchSeconds, failed); });
    for (std::thread &th : pool)
        th.join();
    // Thrown here rather than in a worker, where an escaping exception would end the process, and
    // after the joins, since destroying a joinable std::thread does the same.
    if (failed)
        throw std::runtime_error("a scan stopped early: a hash failed (out of memory?)");
    Measurement m;
    for (const ThreadResult &r : results) {
        // Each thread is divided by its own time, because threads do not finish at the same
        // moment.
        m.rate += r.seconds > 0 ? double(r.hashes) / r.seconds : 0;
        m.bestBatchRate += r.bestBatchRate;
    }
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parseOptions(argc, argv);
    ScanFn scan;
    std::string what;
    try {
        // Either option selects the linked-in code; the one not given keeps its value from
        // defaultEngine.
        if (options.path || options.pages) {
            typ::Engine engine = typ::defaultEngine();
            if (options.path) {
                engine.kernel = kernelNamed(*options.path);
                if (engine.kernel == nullptr)
                    usage(("code path " + *options.path + " is not available on this machine").c_str());
            }
            if (options.pages) {
                if (*options.pages == "normal")
                    engine.pages = typ::Pages::Normal;
                else if (*options.pages == "large")
                    engine.pages = typ::Pages::Large;
                else
                    usage("--pages is normal or large.");
            }
            // The engine is copied into the closure, as the local one is gone when the measuring
            // starts.
            scan = [engine](const std::uint8_t *h, const std::uint8_t *t, std::uint32_t from, std::uint32_t count,
                            std::uint64_t *done) { return typ::scanNonces(engine, h, t, from, count, done); };
            what = std::string("code path ") + engine.kernel->name + ", "
                   + (engine.pages == typ::Pages::Large ? "large" : "normal") + " pages (linked in)";
        } else {
            const std::string file = options.library.value_or(libraryNextToProgram());
            const LoadedLibrary lib = loadLibrary(file);
            const int gate = lib.selftest();
            // A failed self-test ends the program before anything is measured.
            if (gate != 0) {
                std::fprintf(stderr, "%s: self-test failed at gate %d\n", file.c_str(), gate);
                return 1;
            }
            scan = lib.mine;
            what = file + " (code path " + typ::activeKernel().name + ")";
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    const std::vector<unsigned> sweep = options.threads.empty() ? defaultSweep() : options.threads;
    std::printf("tamselyp-bench: %s\n", what.c_str());
    std::printf("logical processors: %u, %.1f s per step, batches of %.2f s\n", std::thread::hardware_concurrency(),
                options.seconds, options.batchSeconds);
    std::printf("%8s %12s %12s %14s\n", "threads", "H/s", "H/s/thread", "best batches");
    try {
        for (const unsigned threads : sweep) {
            const Measurement m = measure(scan, threads, options.seconds, options.batchSeconds);
            // The division is sound because parseThreads refuses 0 and the default sweep starts at
            // 1.
            std::printf("%8u %12.1f %12.1f %14.1f\n", threads, m.rate, m.rate / threads, m.bestBatchRate);
            // A step takes seconds, and output to a pipe or file is buffered; flushing shows each
            // row as it is done and keeps it if a later step fails.
            std::fflush(stdout);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
