/*
 * Drives the application inside the test process by finding widgets by object name and sending
 * them clicks and keys. The lookups for buttons, labels and fields go through waitFor, which runs
 * the Qt event loop on the test's own thread, so the application moves on while a helper waits. A
 * session starts with startApp, which fills the preferences before it builds the window, and ends
 * in TearDown, which stops a running miner before it destroys that window. A failed ASSERT leaves
 * just the helper it stands in, and the scenario goes on with its next statement.
 */
#include "support/app_session.h"

#include "gui_test_util.h"
#include "run_task.h"

#include "app/entry.h"
#include "app/miner_control.h"
#include "app/options.h"
#include "mining/controller.h"
#include "store/prefs.h"
#include "ui/mined_blocks_card.h"
#include "ui/quit_confirmation.h"
#include "ui/shell.h"
#include "wallet/amount.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace tamsel::e2e {

namespace {

using tamsel::testing::click;
using tamsel::testing::findVisible;

// Big enough for every page without scrolling away the buttons a scenario presses.
constexpr QSize kWindowSize{1100, 900};
// Serves as the longest time for one round of event processing and as the pause after it, so a
// condition is tested again roughly every 10 to 20 ms.
constexpr int kPollMs = 10;
// Where a check box or option button has its box, from its left edge.
constexpr int kIndicatorX = 8;
constexpr std::chrono::milliseconds kDialogPollMs{50};

// "tamsel-miner-3", and "tamsel-stratum-12" as the system shortens thread
// names to fifteen characters ("tamsel-strat-12").
const QRegularExpression kHashingThreadName(QStringLiteral("^tamsel-(miner|strat[a-z]*)-[0-9]+$"));

// The result is looked up afresh in each round, so a timeout returns the null of the last lookup.
// A caller has to expect null.
template <class T = QWidget>
T *waitForShown(const QString &name, std::chrono::milliseconds limit = kScreenWait)
{
    T *found = nullptr;
    waitFor([&] { return (found = findVisible<T>(name)) != nullptr; }, limit);
    return found;
}

QAbstractButton *button(const char *name)
{
    return waitForShown<QAbstractButton>(QString::fromLatin1(name));
}

} // namespace

// The condition is tested before the deadline, so a limit of zero still gives it one try, and a
// condition that comes true in the last round counts as success.
bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Runs the events that arrived, then rests briefly rather than spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, kPollMs);
        // Outside a running exec() loop, processEvents leaves objects passed to deleteLater()
        // alive. Deleting them here keeps closed pages and dialogs from lingering while a scenario
        // waits.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qSleep(kPollMs);
    }
    return true;
}

// Linux lists each thread of a process as a folder under /proc/self/task, with the thread's name
// in its comm file. A thread may end between the listing and the open, so the count is a snapshot.
int hashingThreads()
{
    int count = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly))
            continue; // the thread ended meanwhile
        // The kernel ends the name with a newline, which trimmed() takes off before the match.
        if (kHashingThreadName.match(QString::fromUtf8(comm.readAll().trimmed())).hasMatch())
            ++count;
    }
    return count;
}

void AppSession::TearDown()
{
    if (_root) {
        // The miner is reached through the visible shell, so it has to be stopped while the window
        // still exists. With no shell on screen there is no miner to reach and this step is passed
        // over.
        if (ui::Shell *s = shell(); s && s->miner()->running())
            tamsel::testing::run(s->miner()->stop());
        _root.reset();
    }
    tamsel::testing::closeAllWindows();
}

void AppSession::startApp(const StartSettings &settings)
{
    ASSERT_TRUE(profile.isValid());
    app::AppOptions options;
    options.profileDir = profile.path();
    options.caCertFile = devnet.caFile();

    // The path comes from the options, so profileDir has to be set before this line for the
    // settings to land in the temporary profile.
    store::Prefs prefs(*options.resolvedPrefsFile());
    tamsel::testing::run(prefs.setApiBase(devnet.apiBase().toStdString()));
    tamsel::testing::run(prefs.setPoolUrl(settings.poolUrl.value_or(devnet.poolAddress()).toStdString()));
    tamsel::testing::run(prefs.setMinerTarget(settings.target));
    tamsel::testing::run(prefs.setCpuPercent(kLowCpuPercent));

    // The application and requestClose share this channel. It is declared before _root in the
    // class, so it is destroyed after the window that was given it.
    _root = app::startApplication(*qApp, options, _channel);
    _root->resize(kWindowSize);
    _root->show();
    tamsel::testing::settle(_root.get());
}

QString AppSession::createWallet()
{
    // Each press waits until its button is shown and enabled, so the steps need no waits of their
    // own between the screens.
    press("createWalletButton");
    press("writtenDownCheck");
    press("continueButton");
    QLabel *address = waitForShown<QLabel>(QStringLiteral("receiveAddress"));
    EXPECT_NE(address, nullptr) << "no Wallet page after onboarding";
    return address ? address->text() : QString();
}

void AppSession::openTab(const char *tabName)
{
    click(button(tabName));
}

void AppSession::press(const char *buttonName)
{
    QAbstractButton *found = button(buttonName);
    ASSERT_NE(found, nullptr) << "no visible button " << buttonName;
    // The pointer found above is used throughout this wait and after it, so the page must keep the
    // same button object while it becomes enabled.
    ASSERT_TRUE(waitFor([&] { return found->isEnabled(); }, kScreenWait)) << buttonName << " stays disabled";
    if (qobject_cast<QRadioButton *>(found) || qobject_cast<QCheckBox *>(found)) {
        // A row as wide as its card takes clicks only on its box and its text.
        tamsel::testing::settle(found);
        // The click lands on the indicator at half the height: for a button 30 pixels high, at (8,
        // 15).
        QTest::mouseClick(found, Qt::LeftButton, {}, QPoint(kIndicatorX, found->height() / 2));
        return;
    }
    click(found);
}

// Sends one key event per character, so validators and change handlers run as they do for a user.
// Text already in the field is not cleared, and the final comparison fails if there was some or if
// a validator refused a character.
void AppSession::type(const char *fieldName, const QString &text)
{
    auto *field = waitForShown<QLineEdit>(QString::fromLatin1(fieldName));
    ASSERT_NE(field, nullptr) << "no visible field " << fieldName;
    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(field, text);
    ASSERT_EQ(field->text(), text);
}

// With a limit of zero this tells whether the widget is visible right now. The wallet journey uses
// that to check that a warning is absent without waiting for it.
bool AppSession::shown(const char *name, std::chrono::milliseconds limit)
{
    return waitForShown(QString::fromLatin1(name), limit) != nullptr;
}

void AppSession::startMining()
{
    openTab("mineTab");
    QAbstractButton *mine = button("mineButton");
    ASSERT_NE(mine, nullptr);
    // One button both starts and stops the miner, so its text is checked first. A click in the
    // wrong state would do the opposite.
    ASSERT_EQ(mine->text(), QStringLiteral("Start mining"));
    click(mine);
    // Two outcomes end the wait: the miner runs, or the start is over and left an error. A refused
    // start is thus reported at once, with its message, instead of after the full 15 seconds.
    ASSERT_TRUE(waitFor(
        [&] { return controller().running() || (!controller().starting() && controller().lastStartError()); },
        kScreenWait));
    ASSERT_TRUE(controller().running()) << controller().lastStartError().value_or(QString()).toStdString();
    // The button's text is awaited separately from the controller's state, because stopMining
    // expects to read "Stop" on it.
    ASSERT_TRUE(waitFor([&] { return mine->text() == QStringLiteral("Stop"); }, kScreenWait));
}

void AppSession::stopMining()
{
    openTab("mineTab");
    QAbstractButton *mine = button("mineButton");
    ASSERT_NE(mine, nullptr);
    ASSERT_EQ(mine->text(), QStringLiteral("Stop"));
    click(mine);
    ASSERT_TRUE(waitFor([&] { return !controller().running() && mine->text() == QStringLiteral("Start mining"); },
                        kStopWait));
    // The threads get a wait of their own after the controller reports the stop. The message
    // counts them again, so its number can be lower than the one that failed the check.
    EXPECT_TRUE(waitFor([] { return hashingThreads() == 0; }, kStopWait)) << hashingThreads() << " still hash";
}

AppSession::CloseOutcome AppSession::requestClose(const QString &answer)
{
    CloseOutcome outcome;
    QTimer answering;
    answering.setInterval(kDialogPollMs);
    // Ticks arrive while waitFor below runs events. Until the question is shown with an enabled
    // button of that text, a tick does nothing and the next one tries again.
    QObject::connect(&answering, &QTimer::timeout, [&] {
        QAbstractButton *choice = tamsel::testing::buttonWithText(
            findVisible<QDialog>(QString::fromLatin1(ui::kQuitDialogName)), answer);
        if (!choice || !choice->isEnabled())
            return;
        // Stopped ahead of the click, so that events run during the click cannot bring a second
        // tick that presses again.
        answering.stop();
        outcome.asked = true;
        QTest::mouseClick(choice, Qt::LeftButton);
    });
    QObject replies; // a reply after this call has given up is dropped
    _channel.invokeMethod(QString::fromLatin1(app::kShouldCloseMethod), {}, &replies,
                          [&](const app::ChannelReply &reply) {
                              // A reply other than success with the value true is recorded as
                              // false. An empty mayClose therefore means that no reply came at
                              // all.
                              outcome.mayClose = reply.kind == app::ChannelReply::Kind::Success
                                  && reply.value == QVariant(true);
                          });
    answering.start();
    EXPECT_TRUE(waitFor([&] { return outcome.mayClose.has_value(); }, kStopWait)) << "no answer to the close request";
    return outcome;
}

ui::Shell *AppSession::shell()
{
    return findVisible<ui::Shell>(QStringLiteral("shell"));
}

// Looks the controller up on each call. It returns a reference and so cannot report absence with
// null; it throws instead, and GoogleTest turns the exception into a failure of the test.
mining::MinerController &AppSession::controller()
{
    ui::Shell *s = shell();
    if (!s || !s->miner()->controller())
        throw std::logic_error("the main shell with its miner controller is not shown");
    return *s->miner()->controller();
}

QLabel *AppSession::label(const char *name)
{
    // ASSERT macros work just in functions that return void, so a missing label is recorded with
    // EXPECT and null goes back to the caller.
    QLabel *found = waitForShown<QLabel>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no visible label " << name;
    return found;
}

QString AppSession::textOf(const char *name)
{
    QWidget *found = waitForShown(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no visible text " << name;
    // A null pointer fails all three casts, so a missing widget ends in the failure below and an
    // empty string.
    if (auto *text = qobject_cast<QLabel *>(found))
        return text->text();
    if (auto *text = qobject_cast<QTextEdit *>(found))
        return text->toPlainText();
    if (auto *text = qobject_cast<QLineEdit *>(found))
        return text->text();
    ADD_FAILURE() << name << " is not a text widget";
    return {};
}

// Cuts the lead-in and the unit off and parses the rest: "Network fee: 0.0000028 TMSL" with the
// lead-in "Network fee: " leaves "0.0000028", which is 280 base units at 100,000,000 to one TMSL.
// A missing label or unreadable number gives -1.
std::int64_t AppSession::amountOf(const char *labelName, const QString &leadIn)
{
    static const QString kUnit = QStringLiteral(" TMSL");
    QLabel *amount = label(labelName);
    if (!amount)
        return -1;
    QString text = amount->text();
    EXPECT_TRUE(text.startsWith(leadIn) && text.endsWith(kUnit)) << text.toStdString();
    text = text.mid(leadIn.size());
    text.chop(kUnit.size());
    const std::optional<std::int64_t> sat = wallet::parseTmsl(text.toStdString());
    EXPECT_TRUE(sat.has_value()) << amount->text().toStdString();
    return sat.value_or(-1);
}

// Looks once without waiting and gives 0 for a hidden page or a missing card, so it can serve as a
// condition for waitFor.
int AppSession::minedBlockRows(const char *pageName)
{
    QWidget *page = findVisible(QString::fromLatin1(pageName));
    if (!page)
        return 0;
    // The search stays inside the page because the Mine and Wallet pages are both asked for a card
    // of this same name.
    auto *card = page->findChild<ui::MinedBlocksCard *>(QStringLiteral("minedBlocksCard"));
    return card ? card->rowCount() : 0;
}

void AppSession::refreshWalletAt(std::int64_t height)
{
    openTab("walletTab");
    QAbstractButton *refresh = button("refreshButton");
    ASSERT_NE(refresh, nullptr);
    // Selecting the tab starts a refresh of its own; the button waits for it.
    ASSERT_TRUE(waitFor([&] { return refresh->isEnabled(); }, kScreenWait));
    click(refresh);
    const QString expected = QStringLiteral("Chain height ") + QString::number(height);
    // The whole text has to match, for example "Chain height 101" for 101, so the chain must not
    // grow between reading the height and this wait. The wallet journey stops the miner first for
    // that reason.
    ASSERT_TRUE(waitFor(
        [&] {
            const QLabel *shown = findVisible<QLabel>(QStringLiteral("chainHeight"));
            return refresh->isEnabled() && shown && shown->text() == expected;
        },
        kScreenWait))
        << "the Wallet page does not show " << expected.toStdString();
}

} // namespace tamsel::e2e
