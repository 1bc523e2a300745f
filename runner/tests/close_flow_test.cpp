// The close flow end to end inside one process: the runner's window asks over
// the window channel, the guard answers, and the quit dialog is driven by
// clicking it.
#include "runner_window.h"

#include "app/close_guard.h"
#include "app/window_channel.h"
#include "fakes.h"
#include "gui_test_util.h"
#include "ui/quit_confirmation.h"

#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace tamsel;
using namespace tamsel::testing;

namespace {

using tamsel::testing::FakeMiner;

// Gives each test a fresh channel, miner and window. A test sets the miner's state, asks for a
// close and then spins the event loop through the wait helpers until the outcome shows.
struct CloseFlow : ::testing::Test {
    app::WindowChannel channel;
    FakeMiner miner;
    QWidget *screen = nullptr;
    std::unique_ptr<runner::RunnerWindow> window;
    int questions = 0;
    bool closedWithMinerStopped = false;

    void SetUp() override
    {
        window = std::make_unique<runner::RunnerWindow>(&channel);
        screen = new QWidget;
        window->setContent(screen);
        QObject::connect(window.get(), &runner::RunnerWindow::closeAsked, [this] { ++questions; });
        window->installEventFilter(new CloseWatcher(this));
        window->show();
        // The guard is a local that ends with SetUp, so what install() leaves in the channel has
        // to work without it.
        app::CloseGuard guard(&miner, [this]() { return ui::confirmQuit(screen); });
        guard.install(channel);
    }

    void TearDown() override
    {
        window.reset();
        closeAllWindows();
    }

    // The close runs when the test next spins the event loop, not within this call.
    void requestClose() { QMetaObject::invokeMethod(window.get(), &QWidget::close, Qt::QueuedConnection); }

    // An accepted close hides the window but does not delete it, so it can still be queried until
    // TearDown.
    bool windowClosed() const { return !window->isVisible(); }

    QDialog *quitDialog() { return waitForVisible<QDialog>(QString::fromLatin1(ui::kQuitDialogName)); }

    // Notes the miner's state at the moment the window really closes.
    class CloseWatcher : public QObject {
    public:
        explicit CloseWatcher(CloseFlow *flow) : _flow(flow) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            // A refused close brings no Hide event. Reading the flag here fixes the order of stop
            // and close, which a check after the wait could not prove.
            if (event->type() == QEvent::Hide)
                _flow->closedWithMinerStopped = _flow->miner.stopFinished;
            return false;
        }

    private:
        CloseFlow *_flow;
    };
};

TEST_F(CloseFlow, NotMiningClosesAtOnceWithoutADialog)
{
    requestClose();
    ASSERT_TRUE(waitUntil([&] { return windowClosed(); }));
    EXPECT_EQ(findVisible<QDialog>(QString::fromLatin1(ui::kQuitDialogName)), nullptr);
    // The question goes out even when nothing is mined: the guard decides about the dialog, not
    // the window.
    EXPECT_EQ(questions, 1);
}

TEST_F(CloseFlow, KeepMiningOrDismissingKeepsTheWindowAndAsksAgainNextTime)
{
    miner.mining = true;
    requestClose();
    QDialog *dialog = quitDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(labelShown(QStringLiteral("Mining will stop")));
    EXPECT_TRUE(labelShown(QStringLiteral("Quitting stops the miner. Everything mined so far stays in the wallet.")));
    click(buttonWithText(dialog, QStringLiteral("Keep mining")));
    // The flag falls back only when the reply has arrived; before that, a visible window would
    // prove nothing.
    ASSERT_TRUE(waitUntil([&] { return !window->closePending(); }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(miner.mining);

    requestClose();
    dialog = quitDialog();
    ASSERT_NE(dialog, nullptr);
    // Escape rejects a QDialog and has to count as "Keep mining". Getting a second dialog at all
    // shows that the first refusal cleared the pending flag.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !window->closePending(); }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(miner.mining);
    EXPECT_EQ(miner.stopCalls, 0);
    EXPECT_EQ(questions, 2);
}

TEST_F(CloseFlow, QuitStopsTheMinerBeforeTheWindowCloses)
{
    miner.mining = true;
    requestClose();
    QDialog *dialog = quitDialog();
    ASSERT_NE(dialog, nullptr);
    click(buttonWithText(dialog, QStringLiteral("Quit")));
    ASSERT_TRUE(waitUntil([&] { return windowClosed(); }));
    EXPECT_EQ(miner.stopCalls, 1);
    EXPECT_TRUE(closedWithMinerStopped);
}

TEST_F(CloseFlow, RequestsWhileTheQuestionIsOpenSendOneQuestion)
{
    miner.mining = true;
    requestClose();
    ASSERT_NE(quitDialog(), nullptr);
    requestClose();
    requestClose();
    // Lets the two queued requests reach closeEvent before the questions are counted.
    QTest::qWait(50);
    EXPECT_EQ(questions, 1);
    const QWidgetList tops = QApplication::topLevelWidgets();
    // quitDialog() would return one dialog even if two were open, so the visible ones are counted.
    EXPECT_EQ(std::count_if(tops.begin(), tops.end(),
                            [](QWidget *w) {
                                return w->isVisible() && w->objectName() == QLatin1String(ui::kQuitDialogName);
                            }),
              1);
    click(buttonWithText(quitDialog(), QStringLiteral("Keep mining")));
}

TEST_F(CloseFlow, AGuardWhoseMinerIsGoneLetsTheWindowClose)
{
    auto *gone = new FakeMiner;
    // Set before the delete, so a guard that still counted this miner as mining would ask and keep
    // the window open.
    gone->mining = true;
    app::CloseGuard(gone, [] { return ui::confirmQuit(nullptr); }).install(channel);
    delete gone;
    requestClose();
    EXPECT_TRUE(waitUntil([&] { return windowClosed(); }));
}

// What the runner does with each kind of reply.
struct ReplyCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    std::function<void(app::WindowChannel &)> install;
    bool closes;
};

class RunnerReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(RunnerReplies, DecideWhetherTheWindowCloses)
{
    app::WindowChannel channel;
    GetParam().install(channel);
    runner::RunnerWindow window(&channel);
    window.show();
    window.close();
    ASSERT_TRUE(window.closePending());
    // Once closing is permitted, the pending flag stays set, so these cases wait for the window to
    // hide and the others for the flag to clear.
    if (GetParam().closes) {
        EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); }));
    } else {
        ASSERT_TRUE(waitUntil([&] { return !window.closePending(); }));
        EXPECT_TRUE(window.isVisible());
    }
}

// The value is a by-value parameter, so it lives in the coroutine's frame after the handler lambda
// has returned.
QCoro::Task<QVariant> answer(QVariant value)
{
    co_return value;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RunnerReplies,
    ::testing::Values(
        ReplyCase{"False", [](app::WindowChannel &c) { c.setMethodCallHandler([](QString, QVariant) { return answer(false); }); }, false},
        ReplyCase{"True", [](app::WindowChannel &c) { c.setMethodCallHandler([](QString, QVariant) { return answer(true); }); }, true},
        ReplyCase{"NoValue", [](app::WindowChannel &c) { c.setMethodCallHandler([](QString, QVariant) { return answer(QVariant()); }); }, true},
        ReplyCase{"OtherKind", [](app::WindowChannel &c) { c.setMethodCallHandler([](QString, QVariant) { return answer(QStringLiteral("no")); }); }, true},
        ReplyCase{"Error", [](app::WindowChannel &c) {
                      c.setMethodCallHandler([](QString, QVariant) -> QCoro::Task<QVariant> {
                          throw std::runtime_error("handler failed");
                          // Never reached, but it makes the lambda a coroutine, so the exception
                          // travels in the task to whoever awaits it instead of leaving the
                          // handler call directly.
                          co_return QVariant();
                      });
                  }, true},
        ReplyCase{"NoHandler", [](app::WindowChannel &) {}, true},
        ReplyCase{"Default", [](app::WindowChannel &c) { app::CloseGuard::installDefault(c); }, true}),
    [](const ::testing::TestParamInfo<ReplyCase> &info) { return std::string(info.param.name); });

} // namespace
