// The program the secrets test watches: the whole application started as the
// desktop program starts it, on the user's folders (HOME and the XDG variables
// the test sets), driven through its widgets on the offscreen platform, one
// stage per run:
//
//   create            onboarding: create a wallet, tick "written down", continue
//   wipe-restore <n>  start (loads the wallet), Settings: wipe it through both
//                     dialogs, then onboarding: restore test phrase n as typed
//   reveal-sign       start (loads it), Settings: show the recovery phrase and
//                     close it; then load the wallet again and sign a payment
//                     to the wallet of the last test phrase
//
// It writes "ok <stage>" when the stage went through, or the step that failed
// to standard error. It never writes a phrase or a key itself.
#include "test_phrases.h"

#include "app/dpapi_wallet_storage.h"
#include "app/entry.h"
#include "app/window_channel.h"
#include "store/prefs.h"
#include "wallet/spend.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QThread>

#include "run_task.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace tamsel;
using namespace std::chrono_literals;

constexpr int kUsageExit = 2;
constexpr int kFailedExit = 1;
// The longest wait for a screen, a dialog or a button; each ends as soon as
// what it waits for is there.
constexpr std::chrono::milliseconds kScreenWait = 15s;
constexpr int kPollMs = 5;
constexpr QSize kWindowSize{1100, 900};
// Where a check box has its box, from its left edge.
constexpr int kIndicatorX = 8;

// Servers on loopback ports nobody listens on: the screens ask them and fail
// at once, and nothing leaves the machine.
constexpr const char *kClosedApiBase = "https://127.0.0.1:9";
constexpr const char *kClosedPool = "127.0.0.1:9";

// A coin of the wallet for the payment, which goes to the wallet of test phrase 2.
constexpr const char *kCoinTxid = "4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b";
constexpr std::int64_t kCoinSat = 1'000'000;
constexpr std::int64_t kPaySat = 250'000;
constexpr std::int64_t kCoinConfirmations = 150;

class StageFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class T = QWidget>
T *visible(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (top->objectName() == name)
            if (auto *self = qobject_cast<T *>(top))
                return self;
        for (T *child : top->findChildren<T *>(name))
            if (child->isVisible())
                return child;
    }
    return nullptr;
}

template <class T = QWidget>
T *waitFor(const char *name)
{
    const QString wanted = QString::fromLatin1(name);
    QDeadlineTimer deadline(kScreenWait);
    for (;;) {
        if (T *found = visible<T>(wanted))
            return found;
        if (deadline.hasExpired())
            throw StageFailed(std::string("Nothing named ") + name + " was shown.");
        QCoreApplication::processEvents(QEventLoop::AllEvents, kPollMs);
        QThread::msleep(kPollMs);
    }
}

void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QAbstractButton *enabled(QAbstractButton *button, const std::string &what)
{
    QDeadlineTimer deadline(kScreenWait);
    while (!button->isEnabled()) {
        if (deadline.hasExpired())
            throw StageFailed("The button " + what + " stays disabled.");
        QCoreApplication::processEvents(QEventLoop::AllEvents, kPollMs);
    }
    settle();
    return button;
}

void press(const char *name)
{
    auto *button = enabled(waitFor<QAbstractButton>(name), name);
    if (qobject_cast<QCheckBox *>(button))
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(kIndicatorX, button->height() / 2));
    else
        QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

// Presses the button with this text in the dialog of that name.
void answer(const char *dialogName, const QString &text)
{
    QDialog *dialog = waitFor<QDialog>(dialogName);
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && button->text() == text) {
            QTest::mouseClick(enabled(button, text.toStdString()), Qt::LeftButton);
            settle();
            return;
        }
    }
    throw StageFailed(std::string("The dialog ") + dialogName + " has no button " + text.toStdString() + ".");
}

void waitGone(const char *name)
{
    const QString wanted = QString::fromLatin1(name);
    QDeadlineTimer deadline(kScreenWait);
    while (visible(wanted)) {
        if (deadline.hasExpired())
            throw StageFailed(std::string(name) + " does not go away.");
        QCoreApplication::processEvents(QEventLoop::AllEvents, kPollMs);
    }
}

// Types the phrase as someone might: shouting, one word a line.
void typePhrase(QPlainTextEdit *field, std::string_view phrase)
{
    const QStringList words = QString::fromLatin1(phrase.data(), static_cast<qsizetype>(phrase.size()))
                                  .toUpper()
                                  .split(QLatin1Char(' '));
    QTest::keyClicks(field, QStringLiteral("  "));
    for (const QString &word : words) {
        QTest::keyClicks(field, word);
        QTest::keyClick(field, Qt::Key_Return);
    }
}

class Application {
public:
    explicit Application(QApplication &qapp)
    {
        // Written before the start, as the run script writes a profile's settings.
        store::Prefs prefs(store::Prefs::defaultFilePath());
        tamsel::testing::run(prefs.setApiBase(kClosedApiBase));
        tamsel::testing::run(prefs.setPoolUrl(kClosedPool));
        _root = app::startApplication(qapp, app::AppOptions{}, _channel);
        _root->resize(kWindowSize);
        _root->show();
        settle();
    }
    ~Application()
    {
        _root.reset();
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    app::WindowChannel _channel;
    std::unique_ptr<QWidget> _root;
};

void create(QApplication &qapp)
{
    Application app(qapp);
    press("createWalletButton");
    waitFor("phraseChips");
    press("writtenDownCheck");
    press("continueButton");
    waitFor("receiveAddress");
}

void wipeAndRestore(QApplication &qapp, std::string_view phraseToRestore)
{
    Application app(qapp);
    waitFor("receiveAddress");
    press("settingsTab");
    press("wipeButton");
    answer("wipeWarningDialog", QStringLiteral("Continue"));
    auto *field = waitFor<QLineEdit>("wipeField");
    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(field, QStringLiteral("WIPE"));
    answer("wipeConfirmDialog", QStringLiteral("Wipe this wallet"));

    press("restoreWalletButton");
    auto *phrase = waitFor<QPlainTextEdit>("phraseField");
    phrase->setFocus(Qt::OtherFocusReason);
    typePhrase(phrase, phraseToRestore);
    press("restoreButton");
    waitFor("receiveAddress");
}

void revealAndSign(QApplication &qapp)
{
    {
        Application app(qapp);
        waitFor("receiveAddress");
        press("settingsTab");
        press("showPhraseButton");
        answer("revealWarningDialog", QStringLiteral("Show the words"));
        waitFor("phraseChips");
        answer("phraseDialog", QStringLiteral("Close"));
        waitGone("phraseDialog");
    }

    app::DpapiWalletStorage storage(store::DpapiWalletStore::defaultStoreDir(),
                                    store::DpapiWalletStore::legacyRoamingDir());
    const auto wallet = storage.load();
    if (!wallet)
        throw StageFailed("The stored wallet does not load.");
    api::Utxo coin;
    coin.txid = kCoinTxid;
    coin.valueSat = kCoinSat;
    coin.confirmations = kCoinConfirmations;
    const auto recipient = wallet::Wallet::fromMnemonic(std::string(reliability::kTestPhrases.back()));
    const wallet::SpendPlan plan = wallet::buildSpend(kPaySat, 1, false, recipient.address(), {coin}, *wallet);
    if (plan.hex.empty())
        throw StageFailed("The payment has no transaction.");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const std::string stage = argc > 1 ? argv[1] : "";
    const std::size_t phrase = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : reliability::kTestPhrases.size();
    const bool restoring = stage == "wipe-restore";
    if (argc != (restoring ? 3 : 2) || (restoring && phrase >= reliability::kTestPhrases.size())) {
        std::fputs("usage: tamsel-secrets-child create|wipe-restore <phrase index>|reveal-sign\n", stderr);
        return kUsageExit;
    }
    try {
        if (stage == "create")
            create(qapp);
        else if (stage == "wipe-restore")
            wipeAndRestore(qapp, reliability::kTestPhrases[phrase]);
        else if (stage == "reveal-sign")
            revealAndSign(qapp);
        else
            return kUsageExit;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "stage %s failed: %s\n", stage.c_str(), e.what());
        return kFailedExit;
    }
    std::printf("ok %s\n", stage.c_str());
    return 0;
}
