/*
 * Runs the worker loop on a real thread while the test plays the engine: jobs go in through the
 * worker's inbox, and hello, progress, found and error messages come back through the engine's
 * inbox. Delivery is queued to a QObject on the test's own thread, so messages land in the rig
 * only while the event loop is being spun. That is why the tests wait before they assert, and why
 * the list of received messages needs no lock.
 */
#include "mining/solo_worker.h"

#include "event_loop.h"
#include "test_libraries.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <thread>

namespace tamsel::mining::solo {
namespace {

using namespace std::chrono_literals;

const Bytes kHeader(80, 0x42);
const Bytes kAnyHash(32, 0xFF); // every hash meets it
const Bytes kNoHash(32, 0x00);  // no hash meets it

// One worker on its own thread, with the engine side played by the test.
class WorkerRig {
public:
    // The engine inbox is opened before the thread starts, because the worker gets it in its
    // setup. The 3 is the worker number that the hello and found messages must carry back.
    explicit WorkerRig(std::optional<std::string> library, double duty = 1.0)
    {
        engineInbox = EngineInbox::open(&receiver, [this](WorkerMessage m) { received.push_back(std::move(m)); });
        inbox = std::make_shared<WorkerInbox>();
        thread = std::thread(runSoloWorker, WorkerSetup{engineInbox, std::move(library), 3, duty, inbox});
    }
    // Also runs when a failed ASSERT leaves a test early. The quit goes in before the inbox
    // closes, and the join must come last, since destroying a std::thread that is still joinable
    // ends the process.
    ~WorkerRig()
    {
        inbox->post(WorkerCommand::quitCommand());
        inbox->close();
        thread.join();
    }

    template <typename T>
    std::vector<T> all() const
    {
        std::vector<T> found;
        for (const WorkerMessage &m : received) {
            if (const T *t = std::get_if<T>(&m))
                found.push_back(*t);
        }
        return found;
    }

    bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit = 10s)
    {
        return testing::spinUntil(done, limit);
    }

    // Adds up the progress of one job, so a test need not know over how many messages the count
    // was spread.
    std::uint64_t hashesFor(std::uint64_t gen) const
    {
        std::uint64_t sum = 0;
        for (const ProgressMessage &p : all<ProgressMessage>())
            sum += p.gen == gen ? p.hashes : 0;
        return sum;
    }

    // Declared first, so destroyed last, after the inbox that delivers to it.
    QObject receiver;
    std::shared_ptr<EngineInbox> engineInbox;
    std::shared_ptr<WorkerInbox> inbox;
    std::vector<WorkerMessage> received;
    std::thread thread;
};

TEST(SoloWorker, SaysHelloThenScansAndReportsTheFirstHit)
{
    WorkerRig rig(testing::hashLibrary());
    ASSERT_TRUE(rig.waitFor([&] { return !rig.all<HelloMessage>().empty(); }));
    EXPECT_EQ(rig.all<HelloMessage>().front().worker, 3);

    // Generation 7, five nonces from 10. With this target the first nonce tried is a hit, so the
    // count ends at 1, not 5.
    rig.inbox->post(WorkerCommand::jobCommand({7, kHeader, kAnyHash, 10, 5}));
    ASSERT_TRUE(rig.waitFor([&] { return !rig.all<FoundMessage>().empty(); }));
    const FoundMessage found = rig.all<FoundMessage>().front();
    EXPECT_EQ(found.gen, 7u);
    EXPECT_EQ(found.nonce, 10u);
    EXPECT_EQ(found.worker, 3);

    // After a hit the job is dropped: nothing more comes for it.
    testing::spinFor(150ms);
    EXPECT_EQ(rig.all<FoundMessage>().size(), 1u);
    EXPECT_EQ(rig.hashesFor(7), 1u);
}

TEST(SoloWorker, ScansExactlyItsRangeAndTakesNewJobsBetweenScans)
{
    WorkerRig rig(testing::hashLibrary());
    ASSERT_TRUE(rig.waitFor([&] { return !rig.all<HelloMessage>().empty(); }));
    // Twenty nonces from 0xFFFFFFE0 end at 0xFFFFFFF3, close to the 32-bit limit but without
    // wrapping.
    rig.inbox->post(WorkerCommand::jobCommand({1, kHeader, kNoHash, 0xFFFFFFE0u, 20}));
    ASSERT_TRUE(rig.waitFor([&] { return rig.hashesFor(1) >= 20; }));
    // Leaves time for a scan past the end to show up as a count above 20.
    testing::spinFor(150ms);
    EXPECT_EQ(rig.hashesFor(1), 20u) << "the range ends where the job says";
    EXPECT_TRUE(rig.all<FoundMessage>().empty());
    for (const ProgressMessage &p : rig.all<ProgressMessage>())
        EXPECT_GT(p.micros, 0);

    rig.inbox->post(WorkerCommand::jobCommand({2, kHeader, kAnyHash, 0, 1}));
    ASSERT_TRUE(rig.waitFor([&] { return !rig.all<FoundMessage>().empty(); }));
    EXPECT_EQ(rig.all<FoundMessage>().front().gen, 2u);
}

TEST(SoloWorker, LoadAndSelfTestFailuresAreReportedAndEndTheWorker)
{
    {
        WorkerRig rig(std::string("/nonexistent/libtamselyp.so"));
        ASSERT_TRUE(rig.waitFor([&] { return !rig.all<ErrorMessage>().empty(); }));
        // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
        // loader's own text open.
        EXPECT_EQ(rig.all<ErrorMessage>().front().message.rfind("native load: ", 0), 0u);
        EXPECT_TRUE(rig.all<HelloMessage>().empty());
    }
    {
        WorkerRig rig(testing::failingSelftestLibrary());
        ASSERT_TRUE(rig.waitFor([&] { return !rig.all<ErrorMessage>().empty(); }));
        EXPECT_EQ(rig.all<ErrorMessage>().front().message, "yespower selftest failed (gate 2) — refusing to mine");
        EXPECT_TRUE(rig.all<HelloMessage>().empty());
    }
}

TEST(SoloWorker, ClosedEngineInboxDropsMessages)
{
    QObject receiver;
    int delivered = 0;
    auto inbox = EngineInbox::open(&receiver, [&](WorkerMessage) { ++delivered; });
    EXPECT_TRUE(inbox->post(HelloMessage{0}));
    EXPECT_EQ(delivered, 0) << "delivery is queued, never inside post";
    inbox->close();
    EXPECT_FALSE(inbox->post(HelloMessage{1}));
    // Gives the first message, queued before the close, its chance to arrive.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0) << "a message in flight at close is dropped";
}

} // namespace
} // namespace tamsel::mining::solo
