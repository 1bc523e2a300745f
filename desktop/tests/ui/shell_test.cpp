// The main shell: the rail and its pages, the Wallet page's refresh signal,
// the server-client maker, the send page above the shell, the close guard it
// installs, and a wipe that hands control back to the gate.
#include "app/tamsel_pc_app.h"
#include "app/window_channel.h"
#include "fakes.h"
#include "gui_test_util.h"
#include "ui/full_page.h"
#include "ui/quit_confirmation.h"
#include "ui/shell.h"

#include "api/api_base.h"
#include "api/client.h"
#include "api/messages.h"

#include <QCoroTask>
#include <QLineEdit>
#include <QStackedWidget>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace tamsel::testing;

namespace {

// Nothing listens on the discard port of this machine.
constexpr std::string_view kUnreachableApiBase = "https://127.0.0.1:9";

// Runs the real application object around fake storage, settings and miner. start() hands it a
// builder for the shell, and the shell in turn calls the makers from parts(), which is when
// settings and miner are filled in. The application owns these objects; the fixture merely keeps
// pointers to them.
struct ShellTest : ::testing::Test {
    app::WindowChannel channel;
    // Borrowed from the application, like settings below. Neither may be used after app.reset().
    FakeStorage *store = nullptr;
    FakeSettings *settings = nullptr;
    // A QPointer, because the wipe test waits for the miner to be deleted and a plain pointer
    // would not show that.
    QPointer<FakeMiner> miner;
    std::unique_ptr<app::TamselPcApp> app;

    ui::ShellParts parts()
    {
        ui::ShellParts p;
        p.settings = [this] {
            auto made = std::make_unique<FakeSettings>();
            // The Wallet page refreshes as the shell opens: keep it off the network.
            made->values["miner.apiBase"] = std::string(kUnreachableApiBase);
            settings = made.get();
            return made;
        };
        p.miner = [this](const wallet::Wallet &, std::shared_ptr<app::SettingsStore>, std::shared_ptr<mining::BlockHistory>) {
            auto made = std::make_unique<FakeMiner>();
            miner = made.get();
            return made;
        };
        return p;
    }

    // Ends with the shell built and shown, so tests change settings or connect to signals after
    // the opening refresh has been started.
    void start(bool withWallet = true)
    {
        auto storage = std::make_unique<FakeStorage>();
        if (withWallet)
            storage->stored = kTestPhrase;
        // Taken before the move below, which leaves storage empty.
        store = storage.get();
        app = std::make_unique<app::TamselPcApp>(
            std::move(storage), [this](std::shared_ptr<const wallet::Wallet> wallet, app::WalletStorage &s,
                                       std::function<void()> onWiped) {
                // The shell receives channel, which is a member declared before app and so
                // outlives it.
                return new ui::Shell(std::move(wallet), s, std::move(onWiped), channel, parts());
            });
        app->resize(980, 640);
        app->show();
        settle(app.get());
    }
    void TearDown() override
    {
        app.reset();
        closeAllWindows();
    }

    // Looks for a visible shell each time, so it does not serve while another page covers the
    // shell. Tests that need the shell then fetch it beforehand.
    ui::Shell *shell() { return findVisible<ui::Shell>(QStringLiteral("shell")); }
    void choose(const char *tab)
    {
        auto *button = waitForVisible<QAbstractButton>(QString::fromLatin1(tab));
        click(button);
    }
    // Uses the result of shell() unchecked, so the shell must be showing.
    QWidget *currentPage() { return shell()->findChild<QStackedWidget *>(QStringLiteral("shellPages"))->currentWidget(); }
};

TEST_F(ShellTest, RailSwitchesBetweenPagesThatAreKept)
{
    start();
    ASSERT_NE(shell(), nullptr);
    for (const char *label : {"Wallet", "Mine", "Settings"})
        EXPECT_NE(buttonWithText(shell(), QString::fromLatin1(label)), nullptr) << label;
    EXPECT_EQ(currentPage()->objectName(), QStringLiteral("walletPage"));

    choose("settingsTab");
    QWidget *settingsPage = currentPage();
    EXPECT_EQ(settingsPage->objectName(), QStringLiteral("settingsPage"));
    // The typed text marks the page. Finding the same pointer and the same text after a visit to
    // another tab proves that the page was kept and not built anew.
    QTest::keyClicks(findVisible<QLineEdit>(QStringLiteral("poolField")), QStringLiteral("typed"));
    choose("mineTab");
    EXPECT_EQ(currentPage()->objectName(), QStringLiteral("minePage"));
    EXPECT_EQ(shell()->selected(), ui::Shell::MineTab);
    choose("settingsTab");
    EXPECT_EQ(currentPage(), settingsPage);
    EXPECT_EQ(findVisible<QLineEdit>(QStringLiteral("poolField"))->text(), QStringLiteral("typed"));
    EXPECT_TRUE(waitForVisible<QAbstractButton>(QStringLiteral("settingsTab"))->isChecked());
}

TEST_F(ShellTest, EveryWalletSelectionAndEveryFoundBlockRefreshesTheWalletPage)
{
    start();
    int refreshes = 0;
    // Connected after start(), so refreshes from the opening of the shell are not counted.
    QObject::connect(shell()->walletRefresh(), &ui::RefreshSignal::fired, [&] { ++refreshes; });
    choose("mineTab");
    choose("settingsTab");
    EXPECT_EQ(refreshes, 0);
    choose("walletTab");
    // Clicking the tab that is already selected counts too, which brings the total to 2. A found
    // block then makes it 3 without a click.
    choose("walletTab");
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(shell()->walletTabCounter().value(), 2);
    miner->findBlock();
    EXPECT_EQ(refreshes, 3);
}

TEST_F(ShellTest, TheServerClientFollowsTheSavedAddressWithoutARestart)
{
    start();
    // Changes the stored value behind the shell's back. _api() has to read it again on the next
    // call for the new address to take effect.
    settings->values["miner.apiBase"] = "";
    auto first = QCoro::waitFor(shell()->_api());
    EXPECT_EQ(first->baseUrl(), api::kBuiltInApiBase);
    settings->values["miner.apiBase"] = "https://api.example.org";
    auto second = QCoro::waitFor(shell()->_api());
    EXPECT_EQ(second->baseUrl(), "https://api.example.org");
    // Both clients are still held here, so different pointers really mean different objects.
    EXPECT_NE(first.get(), second.get());
    // Plain http to an ordinary host is not acceptable, so the client falls back to the built-in
    // server.
    settings->values["miner.apiBase"] = "http://bad.example.org";
    EXPECT_EQ(QCoro::waitFor(shell()->_api())->baseUrl(), api::kBuiltInApiBase);
}

TEST_F(ShellTest, TheSendPageCoversTheShellUntilItCloses)
{
    start();
    bool done = false;
    // The coroutine takes the shell and the flag as parameters. Captures would live in the
    // temporary lambda, which is gone after this statement while the coroutine is still suspended.
    auto task = [](ui::Shell *s, bool &flag) -> QCoro::Task<> {
        co_await s->_send(api::BalanceInfo{});
        flag = true;
    }(shell(), done);
    QWidget *send = waitForVisible(QStringLiteral("sendPage"));
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(findVisible(QStringLiteral("navigationRail")), nullptr);
    // The action is still waiting, because it ends with the page and not when the page appears.
    EXPECT_FALSE(done);
    click(buttonWithText(send, QStringLiteral("Back")));
    EXPECT_TRUE(waitUntil([&] { return done; }));
    EXPECT_NE(findVisible(QStringLiteral("navigationRail")), nullptr);
}

TEST_F(ShellTest, TheSendActionEndsWhenTheShellGoesAwayWithThePageOpen)
{
    start();
    bool done = false;
    auto task = [](ui::Shell *s, bool &flag) -> QCoro::Task<> {
        co_await s->_send(api::BalanceInfo{});
        flag = true;
    }(shell(), done);
    ASSERT_NE(waitForVisible(QStringLiteral("sendPage")), nullptr);
    // Destroys the shell while _send() is suspended. The await must still finish, or whatever
    // waits for the action would hang for good.
    app.reset();
    EXPECT_TRUE(waitUntil([&] { return done; }));
}

TEST_F(ShellTest, InstallsItsCloseGuardWhichAsksOnlyWhileMining)
{
    start();
    std::optional<QVariant> answer;
    const auto ask = [&] {
        // Clears the earlier reply, so that waiting for a value cannot be satisfied by the
        // previous question.
        answer.reset();
        channel.invokeMethod(QString::fromLatin1(app::kShouldCloseMethod), {}, shell(),
                             [&](const app::ChannelReply &reply) { answer = reply.value; });
    };
    ask();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, QVariant(true));

    // Set directly on the fake. The same question that was answered with true at once now has to
    // open the dialog first.
    miner->mining = true;
    ask();
    QDialog *dialog = waitForVisible<QDialog>(QString::fromLatin1(ui::kQuitDialogName));
    ASSERT_NE(dialog, nullptr);
    click(buttonWithText(dialog, QStringLiteral("Keep mining")));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    // False tells the asker not to close the window.
    EXPECT_EQ(*answer, QVariant(false));
}

TEST_F(ShellTest, AWipeReturnsToOnboardingWithoutTheNoticeAndDisposesTheMiner)
{
    start();
    choose("settingsTab");
    click(waitForVisible<QAbstractButton>(QStringLiteral("wipeButton")));
    click(buttonWithText(waitForVisible<QDialog>(QStringLiteral("wipeWarningDialog")), QStringLiteral("Continue")));
    QDialog *confirm = waitForVisible<QDialog>(QStringLiteral("wipeConfirmDialog"));
    ASSERT_NE(confirm, nullptr);
    QTest::keyClicks(confirm->findChild<QLineEdit *>(QStringLiteral("wipeField")), QStringLiteral("WIPE"));
    click(buttonWithText(confirm, QStringLiteral("Wipe this wallet")));
    ASSERT_NE(waitForVisible(QStringLiteral("choiceView")), nullptr);
    // Storage emptied by a wipe must not be taken for a wallet file that could not be read.
    EXPECT_EQ(findVisible(QStringLiteral("damagedFileNotice")), nullptr);
    EXPECT_FALSE(store->stored.has_value());
    EXPECT_TRUE(waitUntil([&] { return miner.isNull(); })); // disposed, then gone
}

} // namespace
