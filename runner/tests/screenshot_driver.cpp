// Draws every screen and dialog in a real window and saves each as a PNG:
// the pictures of the README. Run by scripts/screenshots under Xvfb. Every
// wallet lives in a throw-away profile, and the only recovery phrase shown is
// the public BIP39 test phrase.
#include "platform.h"
#include "runner_window.h"

#include "app/close_guard.h"
#include "app/dpapi_wallet_storage.h"
#include "app/entry.h"
#include "app/folder_protection.h"
#include "app/miner_control.h"
#include "app/prefs_settings.h"
#include "app/tamsel_pc_app.h"
#include "app/window_channel.h"
#include "store/store_folders.h"
#include "ui/mine_page.h"
#include "ui/quit_confirmation.h"
#include "ui/send.h"
#include "ui/shell.h"
#include "ui/theme.h"

#include "api/tls_trust.h"
#include "mining/controller.h"
#include "power/sleep_inhibitor.h"

#include "fake_engines.h"
#include "https_test_server.h"
#include "test_certificates.h"

#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <QScrollArea>
#include <QScrollBar>

#include <cmath>
#include <filesystem>
#include <functional>

using namespace tamsel;

namespace {

constexpr char kTestPhrase[] =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// Upper limit for each wait in find() and waitFor(). A wait ends as soon as its condition holds,
// so a larger value slows down only a failing run.
constexpr int kWaitMs = 5000;
// Fixed pause that gives the window time to draw before a grab. press() uses a third of it, 50 ms,
// on each side of the click.
constexpr int kPaintMs = 150;

// Creating a wallet gives the public test phrase, so the pictures never show
// a fresh one.
class TestPhraseStorage : public app::DpapiWalletStorage {
public:
    using DpapiWalletStorage::DpapiWalletStorage;
    // The screens still follow the route for a new wallet; only the words behind it are fixed, and
    // they are stored the way a restored wallet is.
    wallet::Wallet create() override { return restore(kTestPhrase); }
};

// Runs one copy of the application at a time and plays its user: open() starts it on an empty
// profile, find(), press() and type() work its widgets, and shoot() saves a picture. A step that
// fails ends the process through fail(), so callers use the results of find() and buttonIn()
// without a null check.
class Driver {
public:
    explicit Driver(QString outDir) : _out(std::move(outDir)) { QDir().mkpath(_out); }

    // Makes the shell factory for a profile's preference file; the
    // application's own unless a section brings its own parts.
    using ShellFactoryMaker = std::function<ui::WalletGate::ShellFactory(const QString &prefsFile,
                                                                         app::WindowChannel &channel)>;

    // Starts the application on a fresh profile; prepare() may put files in it first.
    void open(const std::function<void(const QString &profile)> &prepare = {}, const ShellFactoryMaker &shells = {})
    {
        // The old window has to go first, because replacing _profile deletes the temporary folder
        // its application works in.
        close();
        _profile = std::make_unique<QTemporaryDir>();
        // Runs before the storage and the window are built, so the application meets the planted
        // files at its very start.
        if (prepare)
            prepare(_profile->path());
        const std::filesystem::path walletDir = store::pathFromUtf8((_profile->path() + "/wallet").toStdString());
        auto storage =
            std::make_unique<TestPhraseStorage>(walletDir, std::nullopt, app::protectionForOwnFolder(walletDir));
        // The channel outlives each window, so the default close handler is put in again before
        // the new window can ask anything.
        app::CloseGuard::installDefault(_channel);
        ui::applyTheme(*qApp);
        _window = std::make_unique<runner::RunnerWindow>(&_channel);
        const QString prefsFile = _profile->path() + "/preferences.json";
        // The window takes ownership of the application's widget as its central widget; resetting
        // _window in close() therefore destroys the whole tree.
        _window->setContent(new app::TamselPcApp(std::move(storage), shells ? shells(prefsFile, _channel)
                                                                            : app::makeShellFactory(prefsFile, _channel)));
        _window->showWhenReady();
        if (!QTest::qWaitForWindowExposed(_window.get()))
            fail(QStringLiteral("the window was not shown"));
    }

    void close()
    {
        _window.reset();
        // Spins the event loop after the window is gone, so that deferred work such as the
        // deleteLater() in ScriptedMiner::finish() gets a chance to run.
        QTest::qWait(kPaintMs);
    }

    template<class T = QWidget>
    T *find(const QString &name)
    {
        // Set by the polling lambda below and read after the wait. A match counts only while it is
        // visible, and the first one found wins.
        T *found = nullptr;
        [[maybe_unused]] const bool seen = QTest::qWaitFor(
            [&] {
                // The list is fetched anew on each pass, since a dialog is a top-level widget of
                // its own and may appear only while this waits.
                for (QWidget *top : QApplication::topLevelWidgets()) {
                    if (!top->isVisible())
                        continue;
                    // findChildren() leaves out the widget it is called on, so a dialog that
                    // itself bears the name has to be tested separately.
                    if (auto *self = qobject_cast<T *>(top); self && top->objectName() == name)
                        return (found = self) != nullptr;
                    for (T *child : top->findChildren<T *>(name))
                        if (child->isVisible())
                            return (found = child) != nullptr;
                }
                return false;
            },
            kWaitMs);
        if (!found)
            fail(QStringLiteral("no visible widget named ") + name);
        return found;
    }

    QAbstractButton *buttonIn(QWidget *within, const QString &text)
    {
        // Unlike find(), this does not wait: the button must already be visible. The text is
        // compared whole, including an "&" that marks a shortcut key.
        for (QAbstractButton *b : within->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->text() == text)
                return b;
        fail(QStringLiteral("no button ") + text);
        return nullptr;
    }

    void press(QAbstractButton *button)
    {
        QTest::qWait(kPaintMs / 3);
        // Clicks near the left edge instead of the centre: a check box reacts only on its box and
        // label, and in a wide one the centre can lie beyond both.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(12, button->height() / 2));
        QTest::qWait(kPaintMs / 3);
    }
    void press(const char *name) { press(find<QAbstractButton>(QString::fromLatin1(name))); }

    void type(QWidget *field, const QString &text)
    {
        // keyClicks() inserts at the cursor and does not replace, so a field that already holds
        // text must be cleared by the caller first.
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    // Saves what the screen shows where the window is, dialogs included.
    void shoot(const char *name)
    {
        QTest::qWait(kPaintMs);
        QCoreApplication::processEvents();
        const QRect area = _window->frameGeometry();
        // Window id 0 grabs the screen's own pixels, so a separate dialog lying over the window is
        // in the picture, but whatever reaches beyond the window's frame is cut off.
        const QPixmap shot = _window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        const QString path = _out + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
        if (!shot.save(path))
            fail(QStringLiteral("cannot write ") + path);
        QTextStream(stdout) << path << Qt::endl;
    }

    void waitFor(const std::function<bool()> &condition, const char *what)
    {
        if (!QTest::qWaitFor(condition, kWaitMs))
            fail(QStringLiteral("gave up waiting for ") + QString::fromLatin1(what));
    }

    runner::RunnerWindow *window() const { return _window.get(); }

    // Ends the process with 1, so a run that missed a picture never looks complete to the caller;
    // main returns 2 for wrong arguments.
    [[noreturn]] void fail(const QString &why)
    {
        QTextStream(stderr) << "screenshots: " << why << Qt::endl;
        std::exit(1);
    }

private:
    QString _out;
    // Declared before _window, as is _profile: members are destroyed in reverse order, so the
    // window goes while the channel it asks and the folder it uses still exist.
    app::WindowChannel _channel;
    std::unique_ptr<QTemporaryDir> _profile;
    std::unique_ptr<runner::RunnerWindow> _window;
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    // A fresh profile is empty, so a file in a subfolder such as "/wallet" needs its folder made
    // first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// Walks through a first start in a single profile: a refused restore, back to the choice, a new
// wallet, then the settings. Each picture depends on the state the steps before it left, so they
// cannot be reordered freely.
void onboarding(Driver &d)
{
    d.open();
    d.shoot("onboarding-choice");
    d.press("restoreWalletButton");
    // Three words are too few for a BIP39 phrase, which has at least twelve, so the restore is
    // refused and no wallet exists when the walk goes back.
    d.type(d.find<QPlainTextEdit>(QStringLiteral("phraseField")), QStringLiteral("abandon abandon abandon"));
    d.press("restoreButton");
    d.shoot("onboarding-restore-error");
    d.press("backButton");
    d.press("createWalletButton");
    // Called only for its wait: it returns once the view is visible, so the next picture cannot be
    // taken too early.
    d.find(QStringLiteral("createdView"));
    d.shoot("onboarding-created");
    d.press(d.find<QCheckBox>(QStringLiteral("writtenDownCheck")));
    d.shoot("onboarding-created-confirmed");
    d.press("continueButton");
    d.find(QStringLiteral("shell"));
    d.shoot("shell-wallet");
    d.press("settingsTab");
    d.shoot("shell-settings");
    auto *pool = d.find<QLineEdit>(QStringLiteral("poolField"));
    // Port 0 is no port one can connect to, which makes this address one to refuse.
    d.type(pool, QStringLiteral("poolhost:0"));
    d.press("savePoolButton");
    d.shoot("settings-pool-refused");
    // Without this, the next address would be added to the refused one.
    pool->clear();
    d.type(pool, QStringLiteral("pool.example.org:3333"));
    d.press("savePoolButton");
    d.shoot("settings-saved");
}

void dialogs(Driver &d)
{
    // The addresses are planted in the preference file, not typed, so the settings page already
    // has them to judge when it first opens.
    d.open([](const QString &profile) {
        writeFile(profile + QStringLiteral("/preferences.json"),
                  R"({"miner.poolUrl": "stratum+tcp://pool.example.org:3333", "miner.apiBase": "http://api.example.org"})");
    });
    d.press("createWalletButton");
    d.press(d.find<QCheckBox>(QStringLiteral("writtenDownCheck")));
    d.press("continueButton");
    d.press("settingsTab");
    d.shoot("settings-rejected-addresses");

    // press() returns while the dialog is still open, which the following steps rely on: a dialog
    // that blocked inside the click would stop the run here.
    d.press("showPhraseButton");
    d.shoot("dialog-reveal-warning");
    d.press(d.buttonIn(d.find<QDialog>(QStringLiteral("revealWarningDialog")), QStringLiteral("Show the words")));
    d.find<QDialog>(QStringLiteral("phraseDialog"));
    d.shoot("dialog-recovery-phrase");
    d.press(d.buttonIn(d.find<QDialog>(QStringLiteral("phraseDialog")), QStringLiteral("Close")));

    d.press("wipeButton");
    d.shoot("dialog-wipe-warning");
    d.press(d.buttonIn(d.find<QDialog>(QStringLiteral("wipeWarningDialog")), QStringLiteral("Continue")));
    auto *confirm = d.find<QDialog>(QStringLiteral("wipeConfirmDialog"));
    d.shoot("dialog-wipe-confirm-empty");
    d.type(confirm->findChild<QLineEdit *>(QStringLiteral("wipeField")), QStringLiteral("WIPE"));
    d.shoot("dialog-wipe-confirm");
    // Cancelling leaves the wallet in place, and the quit question below still needs the shell.
    d.press(d.buttonIn(confirm, QStringLiteral("Cancel")));

    // The question asked before quitting while mining.
    auto quit = ui::confirmQuit(d.find(QStringLiteral("shell")));
    // The question is opened directly, so no miner has to run for this picture. The task stays in
    // a local variable until the dialog has been answered.
    d.find<QDialog>(QString::fromLatin1(ui::kQuitDialogName));
    d.shoot("dialog-quit-while-mining");
    d.press(d.buttonIn(d.find<QDialog>(QString::fromLatin1(ui::kQuitDialogName)), QStringLiteral("Keep mining")));
}

// Starts the application twice over a wallet it cannot use, each time in its own profile, since
// the two kinds of trouble lead to different screens.
void gateOutcomes(Driver &d)
{
    d.open([](const QString &profile) {
        writeFile(profile + QStringLiteral("/wallet/wallet.mnemonic.dpapi"), "damaged");
    });
    d.find(QStringLiteral("damagedFileNotice"));
    d.shoot("onboarding-damaged-file");

    // A folder takes the place of the wallet file: the path exists but cannot be read as a file,
    // unlike the readable but useless bytes above.
    d.open([](const QString &profile) { QDir().mkpath(profile + QStringLiteral("/wallet/wallet.mnemonic.dpapi")); });
    d.find(QStringLiteral("unreadableWalletScreen"));
    d.shoot("gate-unreadable-wallet");
}

// The miner face of the shell over a real controller whose engines the
// section scripts.
class ScriptedMiner : public app::MinerControl {
public:
    // Keeps the preferences and the history the controller works on until it has stopped.
    ScriptedMiner(std::unique_ptr<mining::MinerController> controller, std::shared_ptr<app::SettingsStore> settings,
                  std::shared_ptr<mining::BlockHistory> history)
        : _settings(std::move(settings)), _history(std::move(history)), _controller(std::move(controller))
    {
        // Passes the counter's signal on, so a listener that knows only the MinerControl interface
        // also hears of found blocks.
        connect(&_controller->foundBlockCounter(), &mining::FoundBlockCounter::changed, this,
                &MinerControl::foundBlocksChanged);
    }
    bool running() const override { return _controller->running(); }
    QCoro::Task<> stop() override { return _controller->stop(); }
    QCoro::Task<> load() override { return _controller->load(); }
    // Drops the returned task on purpose: a QCoro coroutine runs on without it, and finish()
    // deletes this object at its end. The caller must not use the object after this call.
    void disposeAsync() override { finish(); }
    mining::MinerController *controller() override { return _controller.get(); }

private:
    QCoro::Task<> finish()
    {
        try {
            co_await _controller->stop();
        } catch (const std::exception &) {
            // The pictures are taken; a scripted engine that fails to stop changes nothing.
        }
        // Comes after the awaited stop, and also runs when stopping threw, because the exception
        // ends in the handler above. Deletion is left to the event loop, as this coroutine is
        // still running inside the object.
        _controller->dispose();
        deleteLater();
    }

    std::shared_ptr<app::SettingsStore> _settings;
    std::shared_ptr<mining::BlockHistory> _history;
    // Declared last so that it is destroyed first, while the settings and the history it works on
    // still exist.
    std::unique_ptr<mining::MinerController> _controller;
};

// One coin in the smallest unit, the one the "_sat" fields use, so 50 * kCoin is 5,000,000,000.
constexpr std::int64_t kCoin = 100'000'000;
// Height of the newest block in the made-up chain; confirmations and block times are counted back
// from it.
constexpr std::int64_t kTip = 48213;
constexpr std::int64_t kTipTime = 1766059200; // 2025-12-18 12:00:00 UTC
// A second public test phrase, for a recipient that is not this wallet.
constexpr char kOtherPhrase[] = "legal winner thank year wave sausage worth useful legal winner thank yellow";

std::string txidOf(int n)
{
    // Looks like an id, is none: a fixed pattern per coin.
    std::string hex;
    // 32 bytes of two hex digits each give the 64 characters of a txid. For n = 1 the bytes are
    // 37, 128, 219 and so on, so the text starts with "2580db".
    for (int i = 0; i < 32; ++i)
        hex += QStringLiteral("%1").arg((n * 37 + i * 91) % 256, 2, 16, QLatin1Char('0')).toStdString();
    return hex;
}

// A wallet with five mined coins (two still maturing) and one payment received.
std::string balanceReport()
{
    nlohmann::json coins = nlohmann::json::array();
    // A coin in the newest block has one confirmation, hence the + 1, and blocks lie 600 s apart.
    // Height 48190 gives 24 confirmations and a time 23 * 600 = 13800 s before kTipTime.
    const auto add = [&](int n, std::int64_t value, std::int64_t height, bool coinbase) {
        coins.push_back({{"txid", txidOf(n)},
                         {"vout", 0},
                         {"value_sat", value},
                         {"height", height},
                         {"confirmations", kTip - height + 1},
                         {"coinbase", coinbase},
                         {"blocktime", kTipTime - (kTip - height) * 600}});
    };
    add(1, 50 * kCoin, 47890, true);
    add(2, 50 * kCoin, 48002, true);
    // This coin has 113 confirmations, while the next two have 64 and 24; those two are the ones
    // still maturing.
    add(3, 50 * kCoin, 48101, true);
    add(4, 50 * kCoin, 48150, true);
    add(5, 50 * kCoin, 48190, true);
    add(6, 1250000000, 47950, false);
    // Adds up all six coins, the maturing ones included: 5 * 50 + 12.5 = 262.5 coins, or
    // 26,250,000,000, which needs 64 bits.
    std::int64_t total = 0;
    for (const auto &coin : coins)
        total += coin["value_sat"].get<std::int64_t>();
    return nlohmann::json{{"height", kTip}, {"feerate_sat_vb", 3}, {"confirmed_sat", total}, {"utxos", coins}}.dump();
}

// Takes the wallet, payment and mining pictures against a local HTTPS server and scripted engines,
// so the figures are known beforehand. The callbacks given to the application refer to locals of
// this function, so the application must be closed before it returns.
void pages(Driver &d)
{
    testing::TestCertificates certificates;
    testing::HttpsTestServer server(certificates);
    // Has to come before the application's first request, which would otherwise fail on the test
    // server's certificate. The setting goes beyond this function, so it is cleared at the end.
    api::TlsTrust::addExtraCaCertificate(certificates.caFile());
    const QString balancePath = QStringLiteral("/api/mobile/balance");
    const QString broadcastPath = QStringLiteral("/api/mobile/broadcast");
    server.setHandler(balancePath, [](const testing::RecordedRequest &) {
        return testing::ScriptedReply::json(200, balanceReport());
    });
    mining::testing::FakeEngines engines;
    const std::string base = server.baseUrl();

    d.open(
        [&](const QString &profile) {
            // The server's address is known only at run time, so the preference file is written
            // here with it.
            writeFile(profile + QStringLiteral("/preferences.json"),
                      QByteArray::fromStdString(nlohmann::json{{"miner.apiBase", base}, {"miner.cpuPercent", 75}}.dump()));
        },
        [&](const QString &prefsFile, app::WindowChannel &channel) -> ui::WalletGate::ShellFactory {
            // prefsFile is copied because the factory is called later, when the parameter may be
            // gone. The other captures refer to objects that live until the application is closed.
            return [&, prefsFile](std::shared_ptr<const wallet::Wallet> wallet, app::WalletStorage &store,
                                  std::function<void()> onWiped) -> QWidget * {
                ui::ShellParts parts;
                parts.settings = [prefsFile] { return std::make_unique<app::PrefsSettings>(prefsFile); };
                parts.miner = [&](const wallet::Wallet &w, std::shared_ptr<app::SettingsStore> settings,
                                  std::shared_ptr<mining::BlockHistory> history) -> std::unique_ptr<app::MinerControl> {
                    mining::ControllerParts controllerParts;
                    controllerParts.soloBuilder = engines.soloBuilder();
                    controllerParts.poolBuilder = engines.poolBuilder();
                    // Eight processors at the 75 percent set in the preferences make 6 threads,
                    // the number the statistics below report.
                    controllerParts.processors = [] { return 8; };
                    // The inhibitor gets a function that does nothing, so the simulated mining
                    // leaves the machine's sleep alone.
                    controllerParts.sleepInhibitor = std::make_unique<power::SleepInhibitor>([](std::uint32_t) {});
                    // An unchecked cast that holds because parts.settings above creates nothing
                    // but PrefsSettings; if that changes, this must change too.
                    auto prefs = std::static_pointer_cast<app::PrefsSettings>(settings);
                    // std::move is only a cast here: the pointers are emptied inside the outer
                    // make_unique, after the inner call has used *history and prefs.
                    return std::make_unique<ScriptedMiner>(
                        std::make_unique<mining::MinerController>(w.address(), *history, prefs->prefs(),
                                                                  std::move(controllerParts)),
                        std::move(prefs), std::move(history));
                };
                return new ui::Shell(std::move(wallet), store, std::move(onWiped), channel, std::move(parts));
            };
        });
    d.press("restoreWalletButton");
    d.type(d.find<QPlainTextEdit>(QStringLiteral("phraseField")), QString::fromLatin1(kTestPhrase));
    d.press("restoreButton");
    d.find(QStringLiteral("shell"));
    auto *send = d.find<QAbstractButton>(QStringLiteral("sendButton"));
    // The button becoming enabled is the sign that the balance has arrived; a picture taken
    // earlier could show a page without figures.
    d.waitFor([&] { return send->isEnabled(); }, "the balance");
    d.shoot("wallet-page");
    auto *walletScroll = d.find(QStringLiteral("walletPage"))->findChild<QScrollArea *>();
    walletScroll->verticalScrollBar()->setValue(walletScroll->verticalScrollBar()->maximum());
    d.shoot("wallet-page-mined-blocks");
    walletScroll->verticalScrollBar()->setValue(0);

    // A payment: the form, its review, and the answer.
    d.press(send);
    d.type(d.find<QLineEdit>(QStringLiteral("recipientField")),
           QString::fromStdString(wallet::Wallet::fromMnemonic(kOtherPhrase).address()));
    d.type(d.find<QLineEdit>(QStringLiteral("amountField")), QStringLiteral("12.5"));
    d.shoot("send-form");
    d.press("reviewButton");
    d.find(QStringLiteral("reviewView"));
    d.shoot("send-review");
    auto *sendPage = d.find<ui::SendPage>(QStringLiteral("sendPage"));
    // The txid exists only once the payment has been built for review, so the reply is queued
    // between review and confirmation.
    server.enqueue(broadcastPath, testing::ScriptedReply::json(
                                      200, nlohmann::json{{"txid", sendPage->model()->plan()->txid}}.dump()));
    d.press("confirmButton");
    d.find(QStringLiteral("sentView"));
    d.shoot("send-sent");
    d.press(d.buttonIn(d.find(QStringLiteral("sentView")), QStringLiteral("Done")));

    d.waitFor([&] { return send->isEnabled(); }, "the balance after the payment");
    d.press(send);
    d.type(d.find<QLineEdit>(QStringLiteral("recipientField")),
           QString::fromStdString(wallet::Wallet::fromMnemonic(kOtherPhrase).address()));
    d.press(d.find<QAbstractButton>(QStringLiteral("sendEverythingCheck")));
    d.press("reviewButton");
    // This time the server refuses the broadcast, and the page ends in unresolvedView instead of
    // sentView.
    server.enqueue(broadcastPath,
                   testing::ScriptedReply::json(400, R"({"error":"bad-txns-inputs-missingorspent"})"));
    d.press("confirmButton");
    d.find(QStringLiteral("unresolvedView"));
    d.shoot("send-unresolved");
    d.press(d.buttonIn(d.find(QStringLiteral("unresolvedView")), QStringLiteral("Done")));

    // Mining on the pool, with ten minutes of statistics behind it.
    d.press("mineTab");
    auto *minePage = d.find<ui::MinePage>(QStringLiteral("minePage"));
    auto fakeNow = std::chrono::steady_clock::now();
    // The chart reads fakeNow instead of the real clock, so 300 steps of 2 s pass as ten minutes
    // without waiting.
    minePage->trend().setClock([&] { return fakeNow; });
    d.press("mineButton");
    // last() is tested before it is used, as there may be no engine yet right after the click.
    d.waitFor([&] { return engines.last() && engines.last()->state() == mining::EngineState::running; },
              "the pool engine");
    constexpr int kSnapshots = 300;
    mining::MiningStats stats;
    stats.threads = 6;
    stats.duty = 1.0;
    stats.height = kTip + 1;
    for (int i = 0; i < kSnapshots; ++i) {
        fakeNow += std::chrono::seconds(2);
        // The 60-second average climbs for a minute, then wanders around 2.3 kH/s.
        const double warm = std::min(1.0, (i + 1) / 30.0);
        // warm grows from 1/30 to 1 at i = 29, after 30 steps of 2 s. From then on the waves add
        // at most 85, so the rate stays between 2225 and 2395 H/s.
        stats.hashrate = warm * (2310 + 60 * std::sin(i / 9.0) + 25 * std::sin(i / 2.3));
        // Integer division adds one accepted share every 8 steps, or 16 s, and reaches 37 at the
        // last step.
        stats.accepted = i / 8;
        stats.rejected = i > 200 ? 1 : 0;
        engines.last()->report(stats);
        // Lets queued updates arrive before fakeNow moves on, so each snapshot is handled at its
        // own time.
        QCoreApplication::processEvents();
    }
    d.shoot("mine-page");
    d.press("mineButton");
    d.waitFor([&] { return d.find<QAbstractButton>(QStringLiteral("mineButton"))->text() == QStringLiteral("Start mining"); },
              "the miner to stop");
    // Both kinds of engine are told to fail, so the start ends in an error whichever the
    // controller tries.
    engines.script(mining::testing::EngineKind::pool,
                   mining::testing::failsToStart("could not reach the pool at api.tamsel.org:3333: Connection refused"));
    engines.script(mining::testing::EngineKind::solo,
                   mining::testing::failsToStart("libtamselyp.so is missing next to tamsel-pc. Restore the full "
                                                 "unzipped folder and start again."));
    d.press("mineButton");
    d.find(QStringLiteral("startError"));
    d.shoot("mine-page-start-failed");
    // The application has to end while the server, the engines and fakeNow still exist, and before
    // the extra certificate is withdrawn.
    d.close();
    api::TlsTrust::clearForTesting();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: tamsel-screenshots OUTPUT-DIR" << Qt::endl;
        return 2;
    }
    Driver driver(QString::fromLocal8Bit(argv[1]));
    // Each section opens its own profiles, so none relies on a wallet left by another; they share
    // only the driver and its channel.
    onboarding(driver);
    dialogs(driver);
    gateOutcomes(driver);
    pages(driver);
    driver.close();
    return 0;
}
