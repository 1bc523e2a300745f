/*
 * Drives a MinerController through starts, stops and setting changes, with scripted engines in
 * place of real ones and a list in place of the system's sleep setting. Preferences and block
 * history are real and live in a temporary folder. A test usually writes preferences and scripts
 * engines first, because the first call to controller() builds the object under test. It then runs
 * the controller's tasks to their end and checks three things: the controller's state, what the
 * engines were asked to do, and the sleep flags in order.
 */
#include "mining/controller.h"

#include "fake_engines.h"
#include "mining/block_history.h"
#include "power/sleep_inhibitor.h"
#include "store/prefs.h"
#include "run_task.h"

#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tamsel::mining;
using namespace tamsel::mining::testing;
using tamsel::testing::run;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr const char *kAddress = "snk1qexamplewalletaddress";
constexpr std::uint32_t kAwake = tamsel::power::kKeepSystemAwake;
constexpr std::uint32_t kSleepAllowed = tamsel::power::kAllowSleep;
// Used both as the scripted failure and as the expected message, so the tests prove that the text
// arrives unchanged.
const std::string kPoolDown = "could not reach the pool at api.tamsel.org:3333: Connection refused";

// Long enough for a controller's detached stop of a scripted engine to end.
constexpr std::chrono::milliseconds kDetachedStopTime{50};

// Lets the event loop run for a while.
void spinFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Holds one controller at a time with everything it depends on. Tests steer it through the
// engines' scripts, the processor count and powerFailure, and read the results from engines and
// powerCalls.
class ControllerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A controller that goes while an engine runs still stops it, in steps
        // that need the event loop; let them end before the engines go.
        _controller.reset();
        spinFor(kDetachedStopTime);
    }

    // Preferences written straight into the file, before anything reads it.
    void storePrefs(const QByteArray &json)
    {
        // Truncating replaces all earlier settings, and the file is closed on return. Once a test
        // has had _prefs read the file, it must also call _prefs.reload() for the new text to
        // count.
        QFile file(_dir.filePath("preferences.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    }

    // Reads the file directly and not through _prefs, so it proves the count reached the disk. It
    // gives -1 when the file cannot be opened and 0 when no count was stored, which keeps the two
    // cases apart.
    std::int64_t storedBlocksFound() const
    {
        QFile file(_dir.filePath("preferences.json"));
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        return nlohmann::json::parse(file.readAll().toStdString()).value("miner.blocksFoundTotal", std::int64_t{0});
    }

    // Builds the controller on first use, and again after a test resets _controller. Preferences
    // that must be there from the beginning have to be stored before the first call.
    MinerController &controller()
    {
        if (!_controller) {
            ControllerParts parts;
            parts.soloBuilder = engines.soloBuilder();
            parts.poolBuilder = engines.poolBuilder();
            // Read at the time of the call, so a test may change the count after the controller
            // exists.
            parts.processors = [this] { return processors; };
            // A call that is made to fail throws before it is recorded, so powerCalls lists
            // successful requests.
            parts.sleepInhibitor = std::make_unique<tamsel::power::SleepInhibitor>([this](std::uint32_t flags) {
                if (powerFailure)
                    throw std::runtime_error(*powerFailure);
                powerCalls.push_back(flags);
            });
            _controller = std::make_unique<MinerController>(kAddress, _history, _prefs, std::move(parts));
        }
        return *_controller;
    }

    // The order matters. _prefs needs the folder's path and _history needs _prefs, while
    // _controller comes last so that it is destroyed before the things it uses.
    QTemporaryDir _dir;
    tamsel::store::Prefs _prefs{_dir.filePath("preferences.json")};
    BlockHistory _history{_prefs};
    FakeEngines engines;
    int processors = 8;
    std::vector<std::uint32_t> powerCalls;
    std::optional<std::string> powerFailure;
    std::unique_ptr<MinerController> _controller;
};

// With no preferences stored the target is automatic: pool first, then server. A fallback that
// works counts as a success, so the pool's error is not shown and fellBack() is the trace it
// leaves.
TEST_F(ControllerTest, AutoFallsBackToTheServerWhenThePoolCannotStart)
{
    engines.script(EngineKind::pool, failsToStart(kPoolDown));
    run(controller().start());

    EXPECT_TRUE(controller().running());
    EXPECT_FALSE(controller().starting());
    EXPECT_EQ(controller().mode(), MinerMode::direct);
    EXPECT_TRUE(controller().fellBack());
    EXPECT_EQ(controller().lastStartError(), std::nullopt);
    EXPECT_EQ(controller().poolLabel(), std::nullopt);
    EXPECT_THAT(engines.kinds(), ElementsAre(EngineKind::pool, EngineKind::solo));
    EXPECT_EQ(engines.builds()[1].where, "https://api.tamsel.org");
    EXPECT_EQ(engines.builds()[1].address, kAddress);
    EXPECT_EQ(engines.stops(), 1); // the pool handle that failed
    EXPECT_THAT(powerCalls, ElementsAre(kAwake));
}

// The server engine was tried last, so its reason replaces the pool's. Both handles are still
// stopped, and sleep is never touched because no engine got going.
TEST_F(ControllerTest, AutoWithBothEnginesFailingShowsTheServerEnginesReason)
{
    engines.script(EngineKind::pool, failsToStart(kPoolDown));
    engines.script(EngineKind::solo, failsToStart("the mining engine failed to start"));
    run(controller().start());

    EXPECT_FALSE(controller().running());
    EXPECT_FALSE(controller().fellBack());
    EXPECT_EQ(controller().lastStartError(), QString("the mining engine failed to start"));
    EXPECT_EQ(controller().mode(), std::nullopt);
    EXPECT_EQ(engines.stops(), 2);
    EXPECT_THAT(powerCalls, IsEmpty());
}

// A refusal by the server takes another route than an engine failure: the message goes through
// humanApiError and is not shown raw. The expected text is built from the same message and status
// 503.
TEST_F(ControllerTest, ServerFailuresAreShownAsTheOneSentenceForRequestFailures)
{
    storePrefs(R"({"miner.target": "direct"})");
    engines.script(EngineKind::solo, serverRefuses("work is not available"));
    run(controller().start());

    EXPECT_FALSE(controller().running());
    EXPECT_EQ(controller().lastStartError(),
              QString::fromStdString(tamsel::api::humanApiError(tamsel::api::ApiException("work is not available", 503))));
}

// The pool fails just as in the automatic case, but here its own reason is shown and no second
// engine is built.
TEST_F(ControllerTest, PoolTargetNeverTriesTheServer)
{
    storePrefs(R"({"miner.target": "pool"})");
    engines.script(EngineKind::pool, failsToStart(kPoolDown));
    run(controller().start());

    EXPECT_FALSE(controller().running());
    EXPECT_FALSE(controller().fellBack());
    EXPECT_EQ(controller().lastStartError(), QString::fromStdString(kPoolDown));
    EXPECT_THAT(engines.kinds(), ElementsAre(EngineKind::pool));
}

TEST_F(ControllerTest, PoolMiningUsesTheStoredEndpointOrTheBuiltInOne)
{
    // Each pair is the stored text and the endpoint expected from it. Text that cannot be used
    // gives the built-in endpoint, not a failed start.
    const std::vector<std::pair<QByteArray, std::string>> cases = {
        {"10.0.0.5:4444", "10.0.0.5:4444"},
        {"poolhost/x", "api.tamsel.org:3333"}, // a path is not a pool address
        {"", "api.tamsel.org:3333"},
    };
    for (const auto &[stored, label] : cases) {
        SCOPED_TRACE(stored.toStdString());
        // The old controller goes before its engines are replaced, and the new record starts
        // empty, so the build count of 1 below belongs to this round alone. The preferences object
        // lives on across rounds, hence the reload.
        _controller.reset();
        engines = {};
        storePrefs(R"({"miner.target": "pool", "miner.poolUrl": ")" + stored + R"("})");
        run(_prefs.reload());
        run(controller().start());

        EXPECT_TRUE(controller().running());
        EXPECT_EQ(controller().mode(), MinerMode::pool);
        EXPECT_EQ(controller().poolLabel(), QString::fromStdString(label));
        ASSERT_EQ(engines.builds().size(), 1u);
        EXPECT_EQ(engines.builds()[0].where, label);
        // Stopping here leaves no engine running for the next round's reset, which would otherwise
        // stop it in the background while the engines are being swapped.
        run(controller().stop());
    }
}

TEST_F(ControllerTest, ThePoolPasswordIsASettingThatDefaultsToThePlaceholder)
{
    storePrefs(R"({"miner.target": "pool"})");
    run(_prefs.reload());
    run(controller().start());
    EXPECT_EQ(engines.lastPoolPassword, "x");
    run(controller().stop());

    // The first start has already used the old settings, so the new password counts only after the
    // reload. The same controller picks it up on its next start, without being rebuilt.
    storePrefs(R"({"miner.target": "pool", "miner.poolPassword": "d=512"})");
    run(_prefs.reload());
    run(controller().start());
    EXPECT_EQ(engines.lastPoolPassword, "d=512");
    run(controller().stop());
}

TEST_F(ControllerTest, DirectTargetNeverReadsThePoolSettings)
{
    // A pool setting of the wrong type fails any read of it.
    storePrefs(R"({"miner.target": "direct", "miner.poolUrl": 7, "miner.apiBase": "https://example.org/"})");
    // An automatic or pool start would have to read the bad poolUrl and fail. The server address
    // also loses its trailing slash on the way to the engine.
    run(controller().start());

    EXPECT_TRUE(controller().running());
    EXPECT_EQ(controller().mode(), MinerMode::direct);
    EXPECT_FALSE(controller().fellBack());
    EXPECT_THAT(engines.kinds(), ElementsAre(EngineKind::solo));
    EXPECT_EQ(engines.builds()[0].where, "https://example.org");
}

// Unlike an engine failure, which ends in lastStartError(), a bad preference is thrown to whoever
// awaits the start. The starting state must be cleared all the same, or later starts would be
// taken for duplicates.
TEST_F(ControllerTest, AnUnreadablePreferenceEndsTheStartAndReachesTheCaller)
{
    storePrefs(R"({"miner.cpuPercent": "lots"})");
    // This call already builds the controller, so the spy hears everything the start announces.
    QSignalSpy changes(&controller(), &MinerController::changed);
    EXPECT_THROW(run(controller().start()), tamsel::store::PreferenceError);

    EXPECT_FALSE(controller().starting());
    EXPECT_FALSE(controller().running());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_THAT(engines.builds(), IsEmpty());
}

TEST_F(ControllerTest, TwoQuickStartsMakeOneEngine)
{
    storePrefs(R"({"miner.target": "direct"})");
    engines.script(EngineKind::solo, holdsItsStart());
    // Both tasks are kept and run later, so the second start is asked for while the first is still
    // held inside its engine.
    auto first = controller().start();
    auto second = controller().start();
    spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(controller().starting());
    // A start in progress is not mining: closing the window then asks nothing.
    EXPECT_FALSE(controller().running());
    // The wait above gave the first start time to reach its engine; without one there would be
    // nothing to release.
    ASSERT_NE(engines.last(), nullptr);
    engines.last()->releaseStart();
    run(std::move(first));
    run(std::move(second));
    run(controller().start()); // while running: nothing

    EXPECT_TRUE(controller().running());
    EXPECT_EQ(engines.builds().size(), 1u);
    EXPECT_EQ(engines.starts(), 1);
}

// The stop arrives when there is no running engine yet. If it returned at once, the start would
// finish afterwards and leave the computer mining against the user's wish.
TEST_F(ControllerTest, StopDuringAStartWaitsForItAndThenStopsTheNewEngine)
{
    storePrefs(R"({"miner.target": "direct"})");
    engines.script(EngineKind::solo, holdsItsStart());
    auto start = controller().start();
    spinFor(std::chrono::milliseconds(20));
    auto stop = controller().stop();
    engines.last()->releaseStart();
    run(std::move(stop));
    run(std::move(start));

    EXPECT_FALSE(controller().running());
    EXPECT_EQ(engines.stops(), 1);
    // Both flags appear, so the start ran to its end before the stop undid it.
    EXPECT_THAT(powerCalls, ElementsAre(kAwake, kSleepAllowed));
}

// No engine is built for a mere setting. The value is checked twice, in the controller and in the
// preferences, because the next launch has only the latter.
TEST_F(ControllerTest, CpuShareWhileStoppedIsOnlyStored)
{
    run(controller().setCpuPercent(75));

    EXPECT_EQ(controller().cpuPercent(), 75);
    EXPECT_EQ(run(_prefs.cpuPercent()), 75);
    EXPECT_THAT(engines.builds(), IsEmpty());
}

TEST_F(ControllerTest, CpuShareWhileRunningRestartsOnceWithTheNewPlan)
{
    storePrefs(R"({"miner.target": "direct", "miner.cpuPercent": 30})");
    run(controller().start());
    run(controller().setCpuPercent(75));

    ASSERT_EQ(engines.builds().size(), 2u);
    // The share is turned into whole threads, rounded up, and a duty that makes up the difference:
    // 8 x 0.30 = 2.4 gives 3 threads at 2.4 / 3 = 0.8. With 8 x 0.75 = 6 nothing is left over, so
    // the duty is 1.0.
    EXPECT_EQ(engines.builds()[0].threads, 3); // 8 processors at 30 %
    EXPECT_DOUBLE_EQ(engines.builds()[0].duty, 0.8);
    EXPECT_EQ(engines.builds()[1].threads, 6); // 8 processors at 75 %
    EXPECT_DOUBLE_EQ(engines.builds()[1].duty, 1.0);
    EXPECT_EQ(engines.stops(), 1);
    EXPECT_TRUE(controller().running());
    EXPECT_EQ(controller().cpuPercent(), 75);
    // The restart is a full stop and start, so sleep is allowed for a moment in between.
    EXPECT_THAT(powerCalls, ElementsAre(kAwake, kSleepAllowed, kAwake));
}

TEST_F(ControllerTest, OneProcessorGivesOneThreadAtAnyShare)
{
    processors = 1;
    storePrefs(R"({"miner.target": "direct"})");
    // With one processor the thread count cannot shrink, so the duty carries the whole share: 50
    // gives 0.5. The ends are held at limits, 5 landing on the same 0.1 as 10, and 250 on the same
    // 1.0 as 100.
    const std::vector<std::pair<int, double>> cases = {{5, 0.1}, {10, 0.1}, {50, 0.5}, {100, 1.0}, {250, 1.0}};
    for (const auto &[percent, duty] : cases) {
        SCOPED_TRACE(percent);
        run(controller().setCpuPercent(percent));
        run(controller().start());
        EXPECT_EQ(engines.builds().back().threads, 1);
        EXPECT_DOUBLE_EQ(engines.builds().back().duty, duty);
        run(controller().stop());
    }
}

// Reports are queued for the event loop, which leaves a gap in which a stop can overtake one. The
// last part checks that a report caught in that gap does not bring old figures back after the
// stop.
TEST_F(ControllerTest, StatisticsAreRelayedWhileMiningAndClearedOnStop)
{
    storePrefs(R"({"miner.target": "direct"})");
    run(controller().start());
    QSignalSpy changes(&controller(), &MinerController::changed);
    MiningStats snapshot;
    snapshot.threads = 4;
    snapshot.hashrate = 812.5;
    engines.last()->report(snapshot);
    EXPECT_EQ(controller().stats(), std::nullopt); // delivered from the event loop, not inside the report
    spinFor(std::chrono::milliseconds(10));
    ASSERT_TRUE(controller().stats());
    EXPECT_DOUBLE_EQ(controller().stats()->hashrate, 812.5);
    EXPECT_GE(changes.count(), 1);

    engines.last()->report(snapshot); // still queued when the stop begins
    run(controller().stop());
    spinFor(std::chrono::milliseconds(10));
    EXPECT_EQ(controller().stats(), std::nullopt);
    EXPECT_EQ(controller().mode(), std::nullopt);
}

// The engine reports its block from within its own stop. The controller must therefore go on
// listening until the engine has ended, or a mined block would be lost from the history.
TEST_F(ControllerTest, BlockFoundWhileStoppingIsRecordedAndCounted)
{
    storePrefs(R"({"miner.target": "direct"})");
    const FoundBlock block{1234, std::string(64, 'a'), 5'000'000'000, 1'700'000'000};
    engines.script(EngineKind::solo, findsABlockWhileStopping(block));
    run(controller().start());
    QSignalSpy counted(&controller().foundBlockCounter(), &FoundBlockCounter::changed);
    run(controller().stop());

    // No extra wait comes before these checks, so the stop may not finish until the block is
    // recorded and counted.
    EXPECT_EQ(controller().foundBlockCounter().value(), 1);
    EXPECT_EQ(counted.count(), 1);
    EXPECT_THAT(run(_history.load()),
                ElementsAre(BlockRecord{1234, std::string(64, 'a'), 5'000'000'000, 1'700'000'000}));
    EXPECT_EQ(storedBlocksFound(), 1);
}

TEST_F(ControllerTest, BlocksWhileMiningAreRecordedOneAfterAnother)
{
    storePrefs(R"({"miner.target": "direct"})");
    run(controller().start());
    // Two reports with no event loop in between. If both were handled at once, each could read the
    // stored count as 0 and write 1; one after the other gives 2.
    engines.last()->report(FoundBlock{10, std::string(64, '1'), 50, 1});
    engines.last()->report(FoundBlock{11, std::string(64, '2'), 50, 2});
    run(controller().stop());

    EXPECT_EQ(controller().foundBlockCounter().value(), 2);
    EXPECT_EQ(run(_history.load()).size(), 2u);
    EXPECT_EQ(storedBlocksFound(), 2);
}

TEST_F(ControllerTest, SleepIsHeldOffExactlyWhileAnEngineRuns)
{
    storePrefs(R"({"miner.target": "direct"})");
    run(controller().start());
    EXPECT_THAT(powerCalls, ElementsAre(kAwake));
    run(controller().stop());
    EXPECT_THAT(powerCalls, ElementsAre(kAwake, kSleepAllowed));
    // A second stop has nothing to stop, so it must not send another flag.
    run(controller().stop());
    EXPECT_THAT(powerCalls, ElementsAre(kAwake, kSleepAllowed));

    // The script covers one engine: this start fails without touching the sleep flag, and the next
    // one succeeds.
    engines.script(EngineKind::solo, failsToStart("the mining engine failed to start"));
    run(controller().start());
    EXPECT_THAT(powerCalls, ElementsAre(kAwake, kSleepAllowed));

    run(controller().start());
    run(controller().stop());
    EXPECT_THAT(powerCalls, ElementsAre(kAwake, kSleepAllowed, kAwake, kSleepAllowed));
}

// The engine is already up when the request to stay awake fails, so it has to be stopped again.
// The reason ends in lastStartError() and is not thrown to the caller.
TEST_F(ControllerTest, AStartThatCannotKeepTheComputerAwakeFailsWithThatReason)
{
    storePrefs(R"({"miner.target": "direct"})");
    powerFailure = "SetThreadExecutionState could not be found in kernel32.dll";
    run(controller().start());

    EXPECT_FALSE(controller().running());
    EXPECT_EQ(controller().lastStartError(), QString::fromStdString(*powerFailure));
    EXPECT_EQ(engines.stops(), 1);
}

TEST_F(ControllerTest, DisposeAsyncStopsTheEngineAndSilencesObservers)
{
    storePrefs(R"({"miner.target": "direct"})");
    run(controller().start());
    QSignalSpy changes(&controller(), &MinerController::changed);
    // Gives no task to wait for, so the event loop has to run before the results can be checked.
    controller().disposeAsync();
    spinFor(std::chrono::milliseconds(50));

    EXPECT_FALSE(controller().running());
    EXPECT_EQ(engines.stops(), 1);
    EXPECT_THAT(powerCalls, ElementsAre(kAwake, kSleepAllowed));
    // Counted after the shutdown has settled, so the comparison below covers just the late start.
    const int heard = changes.count();
    run(controller().start()); // not used afterwards: nothing happens
    EXPECT_EQ(changes.count(), heard);
    EXPECT_EQ(engines.builds().size(), 1u);
}

// The owner may drop the controller without stopping it first. The remaining steps run from the
// event loop after the object is gone, and must still stop the engine and allow sleep again.
TEST_F(ControllerTest, DestroyingAMiningControllerStillStopsItsEngine)
{
    storePrefs(R"({"miner.target": "direct"})");
    run(controller().start());
    _controller.reset();
    spinFor(std::chrono::milliseconds(50));

    EXPECT_EQ(engines.stops(), 1);
    EXPECT_THAT(powerCalls, ElementsAre(kAwake, kSleepAllowed));
}

} // namespace
