/*
 * Runs MiningWorker against loaded hashing libraries: batches go in through send(), and results
 * come back through watchResults() while the test turns the event loop with waitUntil() or spin().
 * Delivered records what arrives, and startFailure() returns the text of a refused start. The
 * cases cover order and tags, killing, and a library that is missing or fails its self-test.
 */
#include "mining/stratum/worker.h"

#include "native/host_library.h"

#include "run_task.h"
#include "stratum_test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

#include <fstream>

namespace tamsel::stratum {
namespace {

using testing::waitUntil;

// Results and failures a worker delivered.
struct Delivered : QObject {
    std::vector<WorkerResult> results;
    std::vector<std::string> failures;
    Subscription subscription;

    explicit Delivered(MiningWorker &worker)
    {
        subscription = worker.watchResults(
            this, [this](const WorkerResult &r) { results.push_back(r); },
            [this](const std::string &f) { failures.push_back(f); });
    }
};

WorkerBatch batch(std::int64_t tag, std::uint8_t targetFill, std::uint32_t from, std::uint32_t count)
{
    return WorkerBatch{tag, Bytes(80, 0x11), Bytes(32, targetFill), from, count};
}

// Only EngineStartException is caught, so a different exception type still fails the test. If the
// worker starts after all, the failure is recorded and an empty text is returned.
std::string startFailure(const std::string &library)
{
    try {
        testing::run(MiningWorker::spawn(library, 0, 1.0));
    } catch (const EngineStartException &error) {
        return error.what();
    }
    ADD_FAILURE() << "the worker started on " << library;
    return {};
}

// Linux lists each thread of the process as a directory under /proc/self/task, with the thread's
// name in its comm file.
std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    for (const auto &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream comm(("/proc/self/task/" + task + "/comm").toStdString());
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

TEST(MiningWorker, ScansBatchesInOrderAndReturnsTheirTags)
{
    auto worker = testing::run(MiningWorker::spawn(testing::hashingLibraryPath(), 0, 1.0));
    Delivered delivered(*worker);
#ifdef __linux__
    // Linux keeps 15 characters of a thread name; the index survives the cut.
    const auto names = threadNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "tamsel-stratu-0"), names.end());
#endif
    worker->send(batch(-3, 0xFF, 100, 10)); // every hash meets this target
    worker->send(batch(5, 0x00, 0, 16));    // and none this one
    ASSERT_TRUE(waitUntil([&] { return delivered.results.size() == 2; }));
    EXPECT_EQ(delivered.results[0].tag, -3);
    EXPECT_EQ(delivered.results[0].nonce, 100u);
    // The first nonce already meets the target, so the scan stops after 1 of 10 hashes; the second
    // batch uses up all 16 and has no nonce.
    EXPECT_EQ(delivered.results[0].hashes, 1u);
    EXPECT_EQ(delivered.results[1].tag, 5);
    EXPECT_EQ(delivered.results[1].nonce, std::nullopt);
    EXPECT_EQ(delivered.results[1].hashes, 16u);
    EXPECT_GT(delivered.results[1].elapsedUs, 0);
    EXPECT_TRUE(delivered.failures.empty());
    worker->kill();
    EXPECT_TRUE(testing::run(worker->waitEnded(5s)));
}

TEST(MiningWorker, AKilledWorkerTakesAndDeliversNothingMore)
{
    auto worker = testing::run(MiningWorker::spawn(testing::hashingLibraryPath(), 1, 1.0));
    Delivered delivered(*worker);
    worker->send(batch(1, 0x00, 0, 20));
    worker->kill();
    // Any hash would meet this target, so a result with tag 2 would show that the killed worker
    // had still taken the batch.
    worker->send(batch(2, 0xFF, 0, 1));
    EXPECT_TRUE(testing::run(worker->waitEnded(5s)));
    // Turning the event loop a little longer gives late deliveries a chance to arrive before the
    // results are checked.
    testing::spin(50ms);
    EXPECT_TRUE(delivered.results.empty());
    EXPECT_TRUE(worker->isKilled());
}

TEST(MiningWorker, StartFailuresAreEngineStartErrors)
{
    const std::string missing = testing::hashingLibraryPath() + ".missing";
    const std::string loadFailure = startFailure(missing);
    EXPECT_EQ(loadFailure.rfind(native::hostLibraryName() + " could not be loaded: ", 0), 0u)
        << loadFailure;

    const std::string gate3 = QCoreApplication::applicationDirPath().toStdString() + "/"
#ifdef _WIN32
                              + "tamselyp-gate3.dll";
#else
                              + "libtamselyp-gate3.so";
#endif
    // This library loads, but its typ_selftest returns 3, which is the gate number in the text.
    EXPECT_EQ(startFailure(gate3), "yespower selftest failed (gate 3) — refusing to mine");
}

} // namespace
} // namespace tamsel::stratum
