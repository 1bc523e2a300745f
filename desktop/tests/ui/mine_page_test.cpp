// The Mine page over the real miner controller with scripted engines: the
// status card in every state and mode, the CPU slider that saves only on
// release, the mined-blocks card, and the hash-rate trend under the figure.
#include "column_fit.h"
#include "event_loop.h"
#include "fake_engines.h"
#include "gui_test_util.h"
#include "run_task.h"
#include "ui/hashrate_chart.h"
#include "ui/mine_page.h"
#include "ui/mined_blocks_card.h"
#include "ui/theme.h"

#include "fakes.h"
#include "mining/block_history.h"
#include "mining/controller.h"
#include "power/sleep_inhibitor.h"
#include "store/prefs.h"

#include <QFile>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tamsel;
using namespace tamsel::testing;
using namespace tamsel::mining::testing;
using namespace std::chrono_literals;

namespace {

// Shows the Mine page over a real MinerController whose engines are scripted, and compares what is
// on screen with what those engines report. Reports travel from engines.last()->report() through
// the controller to labels read by object name; clicks and slider moves travel the other way, to
// the controller, the preferences file and new engine builds. storePrefs() has to come before
// open(), which builds the preferences, history, controller and page in that order. The page's
// clock is `now`, which moves only when a test moves it. The text helpers, the mined-blocks card
// and the trend are also tested without an open page.
constexpr const char *kAddress = "snk1qexamplewalletaddress";

// The number in hex, padded with zeros to the 64 digits of a transaction id: 10 gives 63 zeros and
// "a". Different numbers give different ids.
std::string txidOf(int n)
{
    const std::string hex = QString::number(n, 16).toStdString();
    return std::string(64 - hex.size(), '0') + hex;
}

// The fixed values return in the expected texts: 4 threads at a duty of 0.8 read "4 threads ×
// 80%", and height 812 reads "Working on block 812".
mining::MiningStats snapshot(double hashrate, std::int64_t accepted = 3, std::int64_t rejected = 1)
{
    mining::MiningStats stats;
    stats.threads = 4;
    stats.duty = 0.8;
    stats.hashrate = hashrate;
    stats.height = 812;
    stats.accepted = accepted;
    stats.rejected = rejected;
    return stats;
}

struct MinePageTest : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<store::Prefs> prefs;
    // Shared with the page, while the controller only gets a reference to it.
    std::shared_ptr<mining::BlockHistory> history;
    FakeEngines engines;
    std::unique_ptr<mining::MinerController> controller;
    std::chrono::steady_clock::time_point now{};
    std::unique_ptr<QWidget> window;
    // Owned by `window` through its layout; the pointer turns null when the window is destroyed.
    QPointer<ui::MinePage> page;

    // Preferences as a file, before anything reads it.
    void storePrefs(const std::string &json)
    {
        // The path open() gives to store::Prefs. The file is replaced whole, so settings from an
        // earlier run in the same test do not linger.
        QFile file(dir.filePath(QStringLiteral("preferences.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(json));
    }
    // Reads the file itself and does not ask `prefs`, so it shows what was really saved. A missing
    // file gives an empty object, and value() then returns its default.
    nlohmann::json storedPrefs()
    {
        QFile file(dir.filePath(QStringLiteral("preferences.json")));
        if (!file.open(QIODevice::ReadOnly))
            return nlohmann::json::object();
        return nlohmann::json::parse(file.readAll().toStdString());
    }
    // Can be called again in one test, after TearDown(), to start afresh on the same directory.
    void open()
    {
        prefs = std::make_unique<store::Prefs>(dir.filePath(QStringLiteral("preferences.json")));
        history = std::make_shared<mining::BlockHistory>(*prefs);
        mining::ControllerParts parts;
        parts.soloBuilder = engines.soloBuilder();
        parts.poolBuilder = engines.poolBuilder();
        // A fixed count keeps the expected number of threads independent of the machine that runs
        // the test.
        parts.processors = [] { return 8; };
        // Given a function that does nothing, so mining in a test does not change whether the
        // machine may sleep.
        parts.sleepInhibitor = std::make_unique<power::SleepInhibitor>([](std::uint32_t) {});
        controller = std::make_unique<mining::MinerController>(kAddress, *history, *prefs, std::move(parts));
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        page = new ui::MinePage(*controller, history, [this] { return now; });
        layout->addWidget(page);
        window->resize(900, 900);
        window->show();
        settle(window.get());
    }
    void TearDown() override
    {
        // A start still under way has to be stopped as well, and run() waits until the stop is
        // done before anything is destroyed.
        if (controller && (controller->running() || controller->starting()))
            run(controller->stop());
        // The page refers to the controller, so the window goes first. Tests also call TearDown()
        // between two runs; the extra call at the end finds both pointers null and only clears
        // leftover windows.
        window.reset();
        controller.reset();
        closeAllWindows();
    }

    // Does not wait, and gives an empty text for a hidden label. After a report, wait for one sign
    // of it with waitUntil() before reading the rest.
    QString text(const char *name)
    {
        auto *label = findVisible<QLabel>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }
    bool shown(const char *name) { return findVisible(QString::fromLatin1(name)) != nullptr; }
    QPushButton *button() { return findVisible<QPushButton>(QStringLiteral("mineButton")); }
    void startMining()
    {
        click(button());
        // The click only begins the start; the controller is running some turns of the event loop
        // later.
        ASSERT_TRUE(waitUntil([&] { return controller->running(); }));
    }
};

TEST(MinePageTexts, HashRateHasOneDecimalBelowOneHundred)
{
    struct Row {
        double rate;
        const char *text;
    };
    // 99.94 is shown as 99.9, still with a decimal; 100 is the first rate here without one, and
    // 2345.6 rounds up to 2346. A rate that is not a number still gives a text.
    for (const Row &row : {Row{0, "0.0 H/s"}, Row{99.94, "99.9 H/s"}, Row{100, "100 H/s"}, Row{2345.6, "2346 H/s"},
                           Row{std::numeric_limits<double>::quiet_NaN(), "nan H/s"}})
        EXPECT_EQ(ui::MinePage::_hashrateText(row.rate), QString::fromLatin1(row.text)) << row.rate;
    EXPECT_EQ(ui::MinePage::_threadsLine(4, 0.8), QStringLiteral("4 threads \u00d7 80%"));
    // 0.054 is 5.4 %, shown as 5 %. The word stays "threads" even for one.
    EXPECT_EQ(ui::MinePage::_threadsLine(1, 0.054), QStringLiteral("1 threads \u00d7 5%"));
}

TEST_F(MinePageTest, UntilAnEngineRunsItsStatisticsAreNotShown)
{
    storePrefs(R"({"miner.target": "direct"})");
    // The "direct" target uses the solo engine. Holding its start opens the stretch this test is
    // about: an engine exists and reports, but the controller is not running yet.
    engines.script(EngineKind::solo, holdsItsStart());
    open();
    EXPECT_EQ(text("mineState"), QStringLiteral("Not mining."));
    EXPECT_EQ(button()->text(), QStringLiteral("Start mining"));
    click(button());
    ASSERT_TRUE(controller->starting());
    // The engine reports while its start is still under way.
    engines.last()->report(snapshot(1234.0));
    // Waits until the controller has the snapshot, so the checks below show that the page leaves
    // it out, not that it has yet to arrive.
    ASSERT_TRUE(waitUntil([&] { return controller->stats().has_value(); }));
    settle(page);
    EXPECT_EQ(text("mineState"), QStringLiteral("Not mining."));
    // The idle text has no decimal, unlike the "0.0 H/s" that a measured rate of zero gives.
    EXPECT_EQ(text("hashrateText"), QStringLiteral("0 H/s"));
    EXPECT_EQ(text("sharesLine"), QStringLiteral("Accepted: 0    Rejected: 0"));
    for (const char *hidden : {"mineMode", "workHeight", "threadsLine", "hashrateTrend", "engineError"})
        EXPECT_FALSE(shown(hidden)) << hidden;
    EXPECT_EQ(button()->text(), QStringLiteral("Starting\u2026"));
    EXPECT_FALSE(button()->isEnabled());

    engines.last()->releaseStart();
    ASSERT_TRUE(waitUntil([&] { return controller->running(); }));
    // The same figures as before; now that the engine runs, they are shown.
    engines.last()->report(snapshot(1234.0));
    ASSERT_TRUE(waitUntil([&] { return text("hashrateText") == QStringLiteral("1234 H/s"); }));
    EXPECT_EQ(button()->text(), QStringLiteral("Stop"));

    click(button());
    // Stopping takes a while too, so both the controller and the button are waited for.
    ASSERT_TRUE(waitUntil([&] { return !controller->running() && button()->text() == QStringLiteral("Start mining"); }));
    EXPECT_EQ(text("hashrateText"), QStringLiteral("0 H/s"));
}

TEST_F(MinePageTest, TheStatusCardNamesWhereItMinesAndCountsSharesOrBlocks)
{
    struct Row {
        const char *target;
        const char *modeLine;
        const char *sharesLine;
        bool poolNote;
    };
    const Row rows[] = {
        {"pool", "Mining to the public pool (api.tamsel.org:3333)", "Shares: 3 accepted / 1 rejected", true},
        {"direct", "Mining to this project's server", "Accepted: 3    Rejected: 1", false},
    };
    // Each row gets its own preferences, controller and page; the TearDown() at the end of the
    // loop clears them away before the next open().
    for (const Row &row : rows) {
        storePrefs(std::string(R"({"miner.target": ")") + row.target + "\"}");
        open();
        startMining();
        mining::MiningStats stats = snapshot(2345.6);
        // The tab has to come out as a single space in the status line.
        stats.statusText = "connected\tto the pool";
        // The folder name contains a space, yet the whole path must become "(file path)" while the
        // word after it stays.
        stats.error = "cannot write C:\\Users\\Some User\\AppData\\log.txt now";
        engines.last()->report(stats);
        // This line is hidden until statistics are shown, so once it appears the other labels can
        // be read without waiting.
        ASSERT_TRUE(waitUntil([&] { return shown("workHeight"); })) << row.target;
        EXPECT_EQ(text("mineState"), QStringLiteral("Mining to this wallet. Blocks you find are listed below, and "
                                                    "the coins appear on the Wallet tab."));
        EXPECT_EQ(text("mineMode"), QString::fromLatin1(row.modeLine));
        EXPECT_EQ(shown("poolNote"), row.poolNote);
        EXPECT_FALSE(shown("fellBackNote"));
        EXPECT_EQ(text("hashrateText"), QStringLiteral("2346 H/s"));
        EXPECT_EQ(text("workHeight"), QStringLiteral("Working on block 812"));
        EXPECT_EQ(text("sharesLine"), QString::fromLatin1(row.sharesLine));
        EXPECT_EQ(text("threadsLine"), QStringLiteral("4 threads \u00d7 80%"));
        EXPECT_EQ(text("engineStatus"), QStringLiteral("connected to the pool"));
        EXPECT_EQ(text("engineError"), QStringLiteral("Mining engine: cannot write (file path) now"));
        EXPECT_TRUE(shown("hashrateTrend"));
        expectColumnsFit(window.get(), kSmallestShellPageWidth, row.target);
        TearDown();
    }
}

TEST_F(MinePageTest, AFallBackIsNotedAndAFailedStartStaysExplainedUnderNotMining)
{
    // No target is stored here, so a pool that fails to start leads on to the project's own
    // server, and startMining() still succeeds.
    engines.script(EngineKind::pool, failsToStart("could not reach the pool"));
    open();
    startMining();
    engines.last()->report(snapshot(50));
    ASSERT_TRUE(waitUntil([&] { return shown("fellBackNote"); }));
    EXPECT_EQ(text("mineMode"), QStringLiteral("Mining to this project's server"));
    EXPECT_FALSE(shown("startError"));
    TearDown();

    // The pool is now chosen explicitly, so the same kind of failure is not followed by another
    // engine: mining stays off and the reason is shown.
    storePrefs(R"({"miner.target": "pool"})");
    // The line break in the message has to become a space in the label.
    engines.script(EngineKind::pool, failsToStart("could not reach the pool at pool.example.org:3333:\nrefused"));
    open();
    click(button());
    ASSERT_TRUE(waitUntil([&] { return shown("startError"); }));
    EXPECT_EQ(text("startError"), QStringLiteral("could not reach the pool at pool.example.org:3333: refused"));
    EXPECT_EQ(text("mineState"), QStringLiteral("Not mining."));
    EXPECT_EQ(button()->text(), QStringLiteral("Start mining"));
    EXPECT_TRUE(button()->isEnabled());
}

TEST_F(MinePageTest, ASavedShareBelowTheSliderIsNamedAsItIs)
{
    storePrefs(R"({"miner.cpuPercent": 5})");
    open();
    // Opening the page does not read the saved share, so the default of 50 % shows until load()
    // has run.
    EXPECT_EQ(text("cpuTitle"), QStringLiteral("CPU limit: 50%"));
    run(controller->load());
    settle(page);
    EXPECT_EQ(text("cpuTitle"), QStringLiteral("CPU limit: 5%"));
    EXPECT_EQ(text("cpuValue"), QStringLiteral("5%"));
    auto *slider = page->cpuSlider();
    // The slider begins at 10 and rests there, while the title and the value still name the saved
    // 5 %.
    EXPECT_EQ(slider->value(), 10);
    EXPECT_EQ(slider->minimum(), 10);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->singleStep(), 5);
}

// Where the slider's handle sits for a value, in the slider's coordinates.
QPoint handleAt(QSlider *slider, int value)
{
    // Rebuilds the option the style needs to place the handle: initFrom() fills in only the
    // general widget state, so range, position and value are set by hand.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    // The distance the handle's left edge can travel. Half a handle is then added to reach its
    // centre: with a groove of 200 at x 0, a handle of 20 and a range of 10 to 100, the span is
    // 180 and value 55 lands at 90 + 10 = 100, the middle.
    const int span = groove.width() - handle.width();
    const int x = groove.x() + handle.width() / 2
                  + QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), value, span);
    return {x, handle.center().y()};
}

TEST_F(MinePageTest, DraggingTheSliderSavesNothingUntilReleaseAndThenRestartsTheEngineOnce)
{
    storePrefs(R"({"miner.target": "direct", "miner.cpuPercent": 50})");
    open();
    run(controller->load());
    startMining();
    ASSERT_EQ(engines.builds().size(), 1u);
    QSlider *slider = page->cpuSlider();
    // The handle's place depends on the final layout, so that has to be done before positions are
    // worked out.
    settle(slider);
    ASSERT_EQ(slider->value(), 50);

    QTest::mousePress(slider, Qt::LeftButton, {}, handleAt(slider, 50));
    ASSERT_TRUE(slider->isSliderDown());
    // Two moves, so the drag passes through a value on its way that must never be saved.
    QTest::mouseMove(slider, handleAt(slider, 62));
    QTest::mouseMove(slider, handleAt(slider, 74));
    // The slider works in steps of five, so a drag to 74 gives 75.
    EXPECT_EQ(text("cpuTitle"), QStringLiteral("CPU limit: 75%"));
    // Gives a save or restart set off by the drag time to show before the checks that nothing
    // happened.
    spinFor(50ms);
    EXPECT_EQ(engines.builds().size(), 1u);
    EXPECT_EQ(engines.stops(), 0);
    EXPECT_EQ(controller->cpuPercent(), 50);
    EXPECT_EQ(storedPrefs().value("miner.cpuPercent", 0), 50);

    QTest::mouseRelease(slider, Qt::LeftButton, {}, handleAt(slider, 74));
    // A new share needs a new engine, so the restart is over when a second one has been built and
    // the controller runs again.
    ASSERT_TRUE(waitUntil([&] { return engines.builds().size() == 2u && controller->running(); }));
    EXPECT_EQ(engines.stops(), 1);
    EXPECT_EQ(controller->cpuPercent(), 75);
    EXPECT_EQ(storedPrefs().value("miner.cpuPercent", 0), 75);
    // 8 processors at 75 %: 6 threads.
    EXPECT_EQ(engines.builds().back().threads, 6);
    // A second restart would come late, so this waits once more before counting the builds again.
    spinFor(50ms);
    EXPECT_EQ(engines.builds().size(), 2u);
    EXPECT_EQ(text("cpuTitle"), QStringLiteral("CPU limit: 75%"));
}

TEST_F(MinePageTest, KeyStepsAreSavedOnceTheyComeToRest)
{
    storePrefs(R"({"miner.target": "direct", "miner.cpuPercent": 50})");
    open();
    run(controller->load());
    startMining();
    QSlider *slider = page->cpuSlider();
    slider->setFocus();
    // Each key press is one step of five: 50, 55, 60.
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(text("cpuTitle"), QStringLiteral("CPU limit: 60%"));
    // Unlike a drag, a key step has no release to mark its end, so the title moves at once and the
    // value is saved only after a pause.
    EXPECT_EQ(controller->cpuPercent(), 50);
    // Allows four times the commit delay. Exactly two builds and one stop mean that both steps
    // were saved together as 60; saving 55 on its own would have caused another restart.
    ASSERT_TRUE(waitUntil([&] { return engines.builds().size() == 2u && controller->running(); },
                          ui::kCpuKeyCommitDelayMs * 4));
    EXPECT_EQ(controller->cpuPercent(), 60);
    EXPECT_EQ(engines.stops(), 1);
}

TEST_F(MinePageTest, AStartThatCannotReadTheSettingsIsExplained)
{
    // A number where the target should be a text, so reading the setting fails.
    storePrefs(R"({"miner.target": 5})");
    open();
    click(button());
    ASSERT_TRUE(waitUntil([&] { return shown("minerCallError"); }));
    // Only the beginning is fixed; what follows describes the reading error.
    EXPECT_TRUE(text("minerCallError").startsWith(QStringLiteral("Mining could not start: ")))
        << text("minerCallError").toStdString();
    EXPECT_EQ(button()->text(), QStringLiteral("Start mining"));
    // The settings are read before an engine is built, so there is nothing left to stop.
    EXPECT_TRUE(engines.builds().empty());
}

TEST_F(MinePageTest, TheMinedBlocksCardShowsTheNewestTenWithSafeTimes)
{
    FakeSettings settings;
    auto blocks = std::make_shared<mining::BlockHistory>(settings);
    QWidget holder;
    auto *layout = new QVBoxLayout(&holder);
    auto *card = new ui::MinedBlocksCard(blocks, ui::kMinedBlocksShown);
    layout->addWidget(card);
    holder.show();
    settle(&holder);
    EXPECT_TRUE(labelShown(QStringLiteral("Nothing mined yet.")));
    EXPECT_EQ(card->rowCount(), 0);

    std::vector<mining::BlockRecord> records;
    // Twelve records, two more than the card shows, with heights 101 to 112 in rising order, so
    // the card has to turn them round.
    for (int i = 1; i <= 12; ++i)
        records.push_back({100 + i, txidOf(i), 50 * 100'000'000LL, 1700000000 + i});
    // Index 11 is height 112 and becomes the first row; index 10 is height 111, the second row.
    // Both must show a dash in place of a time.
    records[11].time = std::nullopt;       // the newest: no time
    records[10].time = 4102444800;         // beyond 2099
    run(blocks->addAll(records));
    settle(&holder);
    EXPECT_EQ(card->rowCount(), 10);
    EXPECT_FALSE(labelShown(QStringLiteral("Nothing mined yet.")));
    const QList<QWidget *> rows = card->findChildren<QWidget *>(QStringLiteral("blockRow"));
    const auto cell = [](QWidget *row, const char *name) {
        return row->findChild<QLabel *>(QString::fromLatin1(name))->text();
    };
    EXPECT_EQ(cell(rows[0], "blockHeight"), QStringLiteral("#112"));
    EXPECT_EQ(cell(rows[0], "blockTime"), QStringLiteral("\u2014"));
    EXPECT_EQ(cell(rows[1], "blockTime"), QStringLiteral("\u2014"));
    EXPECT_EQ(cell(rows[2], "blockHeight"), QStringLiteral("#110"));
    // Height 110 was made with i = 10, so its time is 1700000010, ten seconds after 22:13:20 UTC.
    EXPECT_EQ(cell(rows[2], "blockTime"), QStringLiteral("2023-11-14 22:13:30 UTC"));
    EXPECT_EQ(cell(rows[2], "blockValue"), QStringLiteral("+50 TMSL"));
    // Ten rows run from 112 down to 103; 102 and 101 are left out.
    EXPECT_EQ(cell(rows[9], "blockHeight"), QStringLiteral("#103"));
}

TEST(HashrateTrend, KeepsTenMinutesOfFiniteRatesWithBreaksWhereMiningStopped)
{
    std::chrono::steady_clock::time_point now{};
    ui::HashrateTrend trend([&] { return now; });
    const auto rates = [&] {
        std::vector<std::optional<double>> seen;
        for (const auto &point : trend.points())
            seen.push_back(point.hashesPerSecond);
        return seen;
    };
    // The rates arrive at 0 s (100), 2 s (120) and 4 s (80). The one that is not a number is
    // dropped without leaving a gap, and two pauses in a row make one break.
    trend.add(100);
    now += 2s;
    trend.add(std::numeric_limits<double>::quiet_NaN());
    trend.add(120);
    trend.pause();
    trend.pause();
    now += 2s;
    trend.add(80);
    EXPECT_EQ(rates(), (std::vector<std::optional<double>>{100, 120, std::nullopt, 80}));
    EXPECT_EQ(trend.peak(), 120);
    // Ten minutes on, the first stretch has gone and no line starts with a break.
    now += 10min - 1s;
    // The clock stands at 4 s + 599 s = 603 s, so points from before 3 s are gone: 100, 120 and
    // the break between the stretches. The 80 from 4 s is still within ten minutes.
    trend.add(90);
    EXPECT_EQ(rates(), (std::vector<std::optional<double>>{80, 90}));
}

TEST_F(MinePageTest, EachSnapshotWhileMiningBecomesOnePointOfTheChart)
{
    storePrefs(R"({"miner.target": "direct"})");
    open();
    startMining();
    for (double rate : {900.0, 1100.0, 1000.0}) {
        now += 2s;
        engines.last()->report(snapshot(rate));
        // Each snapshot has to reach the page before the next is sent, so that three reports
        // really are three updates.
        ASSERT_TRUE(waitUntil([&] { return text("hashrateText") == ui::MinePage::_hashrateText(rate); }));
        // The controller's other news between snapshots adds no point.
        now += 1s;
        const int counted = controller->foundBlockCounter().value();
        // The rate also serves as the number behind the txid, so the three blocks have different
        // ids.
        engines.last()->report(mining::FoundBlock{812, txidOf(int(rate)), 5'000'000'000, 1'700'000'000});
        // Waits until the controller has counted the block, so a point wrongly added for it would
        // be in the trend by the comparison below.
        ASSERT_TRUE(waitUntil([&] { return controller->foundBlockCounter().value() == counted + 1; }));
    }
    std::vector<double> rates;
    // A break has no rate and would show up as -1, which fails the comparison.
    for (const auto &point : page->trend().points())
        rates.push_back(point.hashesPerSecond.value_or(-1));
    EXPECT_EQ(rates, (std::vector<double>{900, 1100, 1000}));

    // The line is drawn in the primary colour across the chart.
    auto *chart = findVisible<ui::HashrateChart>(QStringLiteral("hashrateChart"));
    ASSERT_NE(chart, nullptr);
    const QImage drawn = chart->grab().toImage();
    // Counts only pixels of exactly the primary colour, so the test asks for at least one and not
    // for a certain number.
    int lit = 0;
    for (int x = 0; x < drawn.width(); ++x)
        for (int y = 0; y < drawn.height(); ++y)
            lit += drawn.pixelColor(x, y) == QColor(ui::color::primary) ? 1 : 0;
    EXPECT_GT(lit, 0);
}

} // namespace
