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
#include "app/tamsel_pc_app.h"
#include "app/window_channel.h"
#include "store/store_folders.h"
#include "ui/quit_confirmation.h"
#include "ui/theme.h"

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

#include <filesystem>
#include <functional>

using namespace tamsel;

namespace {

constexpr char kTestPhrase[] =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr int kWaitMs = 5000;
constexpr int kPaintMs = 150;

// Creating a wallet gives the public test phrase, so the pictures never show
// a fresh one.
class TestPhraseStorage : public app::DpapiWalletStorage {
public:
    using DpapiWalletStorage::DpapiWalletStorage;
    wallet::Wallet create() override { return restore(kTestPhrase); }
};

class Driver {
public:
    explicit Driver(QString outDir) : _out(std::move(outDir)) { QDir().mkpath(_out); }

    // Starts the application on a fresh profile; prepare() may put files in it first.
    void open(const std::function<void(const QString &profile)> &prepare = {})
    {
        close();
        _profile = std::make_unique<QTemporaryDir>();
        if (prepare)
            prepare(_profile->path());
        const std::filesystem::path walletDir = store::pathFromUtf8((_profile->path() + "/wallet").toStdString());
        auto storage =
            std::make_unique<TestPhraseStorage>(walletDir, std::nullopt, app::protectionForOwnFolder(walletDir));
        app::CloseGuard::installDefault(_channel);
        ui::applyTheme(*qApp);
        _window = std::make_unique<runner::RunnerWindow>(&_channel);
        _window->setContent(new app::TamselPcApp(
            std::move(storage), app::makeShellFactory(_profile->path() + "/preferences.json", _channel)));
        _window->showWhenReady();
        if (!QTest::qWaitForWindowExposed(_window.get()))
            fail(QStringLiteral("the window was not shown"));
    }

    void close()
    {
        _window.reset();
        QTest::qWait(kPaintMs);
    }

    template<class T = QWidget>
    T *find(const QString &name)
    {
        T *found = nullptr;
        [[maybe_unused]] const bool seen = QTest::qWaitFor(
            [&] {
                for (QWidget *top : QApplication::topLevelWidgets()) {
                    if (!top->isVisible())
                        continue;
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
        for (QAbstractButton *b : within->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->text() == text)
                return b;
        fail(QStringLiteral("no button ") + text);
        return nullptr;
    }

    void press(QAbstractButton *button)
    {
        QTest::qWait(kPaintMs / 3);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(12, button->height() / 2));
        QTest::qWait(kPaintMs / 3);
    }
    void press(const char *name) { press(find<QAbstractButton>(QString::fromLatin1(name))); }

    void type(QWidget *field, const QString &text)
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    // Saves what the screen shows where the window is, dialogs included.
    void shoot(const char *name)
    {
        QTest::qWait(kPaintMs);
        QCoreApplication::processEvents();
        const QRect area = _window->frameGeometry();
        const QPixmap shot = _window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        const QString path = _out + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
        if (!shot.save(path))
            fail(QStringLiteral("cannot write ") + path);
        QTextStream(stdout) << path << Qt::endl;
    }

    runner::RunnerWindow *window() const { return _window.get(); }

    [[noreturn]] void fail(const QString &why)
    {
        QTextStream(stderr) << "screenshots: " << why << Qt::endl;
        std::exit(1);
    }

private:
    QString _out;
    app::WindowChannel _channel;
    std::unique_ptr<QTemporaryDir> _profile;
    std::unique_ptr<runner::RunnerWindow> _window;
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

void onboarding(Driver &d)
{
    d.open();
    d.shoot("onboarding-choice");
    d.press("restoreWalletButton");
    d.type(d.find<QPlainTextEdit>(QStringLiteral("phraseField")), QStringLiteral("abandon abandon abandon"));
    d.press("restoreButton");
    d.shoot("onboarding-restore-error");
    d.press("backButton");
    d.press("createWalletButton");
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
    d.type(pool, QStringLiteral("poolhost:0"));
    d.press("savePoolButton");
    d.shoot("settings-pool-refused");
    pool->clear();
    d.type(pool, QStringLiteral("pool.example.org:3333"));
    d.press("savePoolButton");
    d.shoot("settings-saved");
}

void dialogs(Driver &d)
{
    d.open([](const QString &profile) {
        writeFile(profile + QStringLiteral("/preferences.json"),
                  R"({"miner.poolUrl": "stratum+tcp://pool.example.org:3333", "miner.apiBase": "http://api.example.org"})");
    });
    d.press("createWalletButton");
    d.press(d.find<QCheckBox>(QStringLiteral("writtenDownCheck")));
    d.press("continueButton");
    d.press("settingsTab");
    d.shoot("settings-rejected-addresses");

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
    d.press(d.buttonIn(confirm, QStringLiteral("Cancel")));

    // The question asked before quitting while mining.
    auto quit = ui::confirmQuit(d.find(QStringLiteral("shell")));
    d.find<QDialog>(QString::fromLatin1(ui::kQuitDialogName));
    d.shoot("dialog-quit-while-mining");
    d.press(d.buttonIn(d.find<QDialog>(QString::fromLatin1(ui::kQuitDialogName)), QStringLiteral("Keep mining")));
}

void gateOutcomes(Driver &d)
{
    d.open([](const QString &profile) {
        writeFile(profile + QStringLiteral("/wallet/wallet.mnemonic.dpapi"), "damaged");
    });
    d.find(QStringLiteral("damagedFileNotice"));
    d.shoot("onboarding-damaged-file");

    d.open([](const QString &profile) { QDir().mkpath(profile + QStringLiteral("/wallet/wallet.mnemonic.dpapi")); });
    d.find(QStringLiteral("unreadableWalletScreen"));
    d.shoot("gate-unreadable-wallet");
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
    onboarding(driver);
    dialogs(driver);
    gateOutcomes(driver);
    driver.close();
    return 0;
}
