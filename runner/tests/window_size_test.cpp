// The main window's size rules, and every screen fitting the smallest window
// (run at 100 %, and by CTest again at 150 % and 200 % display scale).
#include "runner_window.h"

#include "app/entry.h"
#include "app/options.h"
#include "app/window_channel.h"
#include "fakes.h"
#include "gui_test_util.h"
#include "ui/column.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace tamsel::testing;

namespace {

TEST(RunnerWindow, OpensAt980By640At10And10AndKeeps800By560)
{
    app::WindowChannel channel;
    runner::RunnerWindow window(&channel);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tamsel"));
    EXPECT_EQ(window.size(), QSize(980, 640));
    EXPECT_EQ(window.pos(), QPoint(10, 10));
    EXPECT_EQ(window.minimumSize(), QSize(800, 560));
    window.resize(600, 400);
    EXPECT_EQ(window.size(), QSize(800, 560));
}

// Every screen, laid out in the smallest window, needs no more width than
// it has: columns scroll down, never sideways.
struct SmallestWindow : ::testing::Test {
    QTemporaryDir profile;

    // The Wallet page refreshes as the shell opens; nothing listens on the
    // discard port of this machine.
    void keepOffTheNetwork()
    {
        QFile prefs(QDir(profile.path()).filePath("preferences.json"));
        ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
        prefs.write(R"({"miner.apiBase": "https://127.0.0.1:9"})");
    }
    app::WindowChannel channel;
    std::unique_ptr<runner::RunnerWindow> window;

    void open()
    {
        app::AppOptions options;
        options.profileDir = profile.path();
        keepOffTheNetwork();
        window = std::make_unique<runner::RunnerWindow>(&channel);
        window->setContent(app::startApplication(*qApp, options, channel).release());
        window->resize(runner::kMinimumSize);
        window->showWhenReady();
        settle(window.get());
    }
    void TearDown() override
    {
        window.reset();
        closeAllWindows();
    }

    void expectFits(const char *screen)
    {
        settle(window.get());
        QWidget *content = window->centralWidget();
        EXPECT_LE(content->minimumSizeHint().width(), runner::kMinimumSize.width()) << screen;
        EXPECT_LE(content->minimumSizeHint().height(), runner::kMinimumSize.height()) << screen;
        for (ui::ScrollColumn *column : window->findChildren<ui::ScrollColumn *>()) {
            if (!column->isVisible())
                continue;
            EXPECT_LE(column->widget()->minimumSizeHint().width(), column->viewport()->width()) << screen;
        }
    }
    void press(const char *name) { click(waitForVisible<QAbstractButton>(QString::fromLatin1(name))); }
};

TEST_F(SmallestWindow, EveryScreenFits)
{
    open();
    expectFits("onboarding choice");
    press("restoreWalletButton");
    expectFits("restore");
    press("backButton");
    press("createWalletButton");
    expectFits("created");
    QTest::mouseClick(waitForVisible<QAbstractButton>(QStringLiteral("writtenDownCheck")), Qt::LeftButton);
    press("continueButton");
    ASSERT_NE(waitForVisible(QStringLiteral("shell")), nullptr);
    expectFits("shell, Wallet");
    press("mineTab");
    expectFits("shell, Mine");
    press("settingsTab");
    expectFits("shell, Settings");
}

} // namespace
