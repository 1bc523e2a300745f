// Start-up on real files: the options that pick the files, and the gate's
// three outcomes with the protected wallet store on disk.
#include "app/dpapi_wallet_storage.h"
#include "app/entry.h"
#include "app/folder_protection.h"
#include "app/options.h"
#include "app/tamsel_pc_app.h"
#include "app/window_channel.h"
#include "fakes.h"
#include "gui_test_util.h"
#include "store/store_folders.h"

#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

using namespace tamsel;
using namespace tamsel::testing;

namespace {

// For arguments that must parse. An error or help result is recorded as a failure first, and
// std::get then throws, so the test ends instead of going on with made-up options.
app::AppOptions parsed(const QStringList &arguments)
{
    auto result = app::parseAppOptions(arguments);
    EXPECT_TRUE(std::holds_alternative<app::AppOptions>(result));
    return std::get<app::AppOptions>(result);
}

TEST(AppOptions, AProfileHoldsEveryFileAndItsOwnInstanceKey)
{
    // Parsing also reads these two variables, so values set in the developer's shell would change
    // what "no arguments" means below.
    qunsetenv(app::kProfileEnv);
    qunsetenv(app::kCaCertEnv);
    const app::AppOptions plain = parsed({});
    EXPECT_EQ(plain.resolvedWalletDir(), std::nullopt);
    EXPECT_EQ(plain.resolvedPrefsFile(), std::nullopt);
    EXPECT_FALSE(plain.legacyDirDisabled());
    EXPECT_EQ(plain.instanceKey(), QStringLiteral("tamsel-pc.instance"));

    // The trailing slash is deliberate: "/tmp/p1/" must give "/tmp/p1/wallet", not a doubled
    // slash, and the same instance key as "/tmp/p1" further down. Otherwise two spellings of one
    // folder would count as two instances.
    const app::AppOptions profile = parsed({QStringLiteral("--profile"), QStringLiteral("/tmp/p1/")});
    EXPECT_EQ(profile.resolvedWalletDir(), QStringLiteral("/tmp/p1/wallet"));
    EXPECT_EQ(profile.resolvedPrefsFile(), QStringLiteral("/tmp/p1/preferences.json"));
    EXPECT_TRUE(profile.legacyDirDisabled());
    EXPECT_TRUE(profile.instanceKey().startsWith(QStringLiteral("tamsel-pc.instance.")));
    EXPECT_NE(profile.instanceKey(), parsed({QStringLiteral("--profile"), QStringLiteral("/tmp/p2")}).instanceKey());
    EXPECT_EQ(profile.instanceKey(), parsed({QStringLiteral("--profile=/tmp/p1")}).instanceKey());

    // A wallet folder of its own is enough to change the instance key, even without a profile.
    const app::AppOptions ownWallet = parsed({QStringLiteral("--wallet-dir"), QStringLiteral("/tmp/w")});
    EXPECT_TRUE(ownWallet.legacyDirDisabled()); // never migrates the user's own legacy wallet
    EXPECT_NE(ownWallet.instanceKey(), plain.instanceKey());

    // The environment fills in what the command line leaves out, and the command line wins when
    // both name a profile.
    qputenv(app::kProfileEnv, "/tmp/from-env");
    qputenv(app::kCaCertEnv, "/tmp/ca.pem");
    const app::AppOptions fromEnv = parsed({});
    EXPECT_EQ(fromEnv.profileDir, QStringLiteral("/tmp/from-env"));
    EXPECT_EQ(fromEnv.caCertFile, QStringLiteral("/tmp/ca.pem"));
    EXPECT_EQ(parsed({QStringLiteral("--profile"), QStringLiteral("/tmp/cli")}).profileDir, QStringLiteral("/tmp/cli"));
    // The environment belongs to the whole process, so values left here would reach the tests that
    // run later.
    qunsetenv(app::kProfileEnv);
    qunsetenv(app::kCaCertEnv);
}

// Parsing answers with one of three types, so the tests look at which one is held. "--profile" as
// the last argument is an error because its value is missing, and help is an outcome of its own,
// not an error.
TEST(AppOptions, UnknownOptionsAndStrayArgumentsAreRefused)
{
    EXPECT_TRUE(std::holds_alternative<app::OptionsError>(app::parseAppOptions({QStringLiteral("--bogus")})));
    EXPECT_TRUE(std::holds_alternative<app::OptionsError>(app::parseAppOptions({QStringLiteral("stray")})));
    EXPECT_TRUE(std::holds_alternative<app::OptionsError>(app::parseAppOptions({QStringLiteral("--profile")})));
    EXPECT_TRUE(std::holds_alternative<app::HelpRequested>(app::parseAppOptions({QStringLiteral("--help")})));
}

// A certificate file that was asked for but cannot be read must throw, not be skipped silently.
TEST(AppOptions, AnUnreadableExtraCaFileStopsStartUp)
{
    EXPECT_ANY_THROW(app::trustExtraCaCertificate(QStringLiteral("/nonexistent/ca.pem")));
}

// The gate on a real wallet folder.
struct RealGate : ::testing::Test {
    // Removed with its contents when the fixture is destroyed, which is after TearDown has let go
    // of the application.
    QTemporaryDir dir;
    std::filesystem::path walletDir;
    std::unique_ptr<app::TamselPcApp> app;

    // Names the folder without creating it, so a test starts with no wallet folder unless it makes
    // one.
    void SetUp() override { walletDir = store::pathFromUtf8(dir.filePath(QStringLiteral("wallet")).toStdString()); }
    void TearDown() override
    {
        // The application goes first, while the windows and the temporary folder it may still use
        // are there.
        app.reset();
        closeAllWindows();
    }

    std::filesystem::path walletFile() const { return walletDir / "wallet.mnemonic.dpapi"; }
    // Builds new storage and a new application on the same folder. A second call after a reset
    // therefore acts as the next launch, and what it knows of the wallet comes from the disk.
    void start()
    {
        auto storage = std::make_unique<app::DpapiWalletStorage>(walletDir, std::nullopt,
                                                                 app::protectionForOwnFolder(walletDir));
        // Stands in for the real shell with a label that shows the wallet's address, so a test can
        // tell which wallet was loaded, not just that one was.
        app = std::make_unique<app::TamselPcApp>(
            std::move(storage), [](std::shared_ptr<const wallet::Wallet> wallet, app::WalletStorage &,
                                   std::function<void()>) {
                auto *shell = new QLabel(QString::fromStdString(wallet->address()));
                shell->setObjectName(QStringLiteral("shell"));
                return shell;
            });
        app->show();
        settle(app.get());
    }
    // Empty when no shell appears in time, so a comparison with an address fails instead of
    // reading through a null pointer.
    QString shownAddress()
    {
        auto *label = waitForVisible<QLabel>(QStringLiteral("shell"));
        return label ? label->text() : QString();
    }
};

TEST_F(RealGate, NoFileGivesOnboardingAndCreatesNothing)
{
    start();
    ASSERT_NE(waitForVisible(QStringLiteral("choiceView")), nullptr);
    EXPECT_EQ(findVisible(QStringLiteral("damagedFileNotice")), nullptr);
    // Starting up must not write anything before the user has chosen.
    EXPECT_FALSE(std::filesystem::exists(walletFile()));
}

TEST_F(RealGate, ADamagedFileGivesTheNoticeAndIsKept)
{
    // QFile does not create missing folders, so the open below would fail without this.
    std::filesystem::create_directories(walletDir);
    QFile file(QString::fromStdString(walletFile().string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a protected wallet");
    file.close();
    start();
    EXPECT_NE(waitForVisible(QStringLiteral("damagedFileNotice")), nullptr);
    // The file may be the user's only copy of the wallet, so showing the notice must not delete
    // it.
    EXPECT_TRUE(std::filesystem::exists(walletFile()));
}

TEST_F(RealGate, AnUnreadableFileWaitsForTryAgainAfterTheCauseIsGone)
{
    // A folder where the file should be: it exists, but cannot be read as one.
    std::filesystem::create_directories(walletFile());
    start();
    ASSERT_NE(waitForVisible(QStringLiteral("unreadableWalletScreen")), nullptr);

    // The empty folder has to go before a file can take its name. The wallet is then written by a
    // separate storage object behind the running application's back, so the right address can
    // appear only if the button reads the disk again.
    std::filesystem::remove(walletFile());
    app::DpapiWalletStorage(walletDir, std::nullopt, app::protectionForOwnFolder(walletDir)).restore(kTestPhrase);
    click(waitForVisible<QAbstractButton>(QStringLiteral("tryAgainButton")));
    EXPECT_EQ(shownAddress().toStdString(), wallet::Wallet::fromMnemonic(kTestPhrase).address());
}

TEST_F(RealGate, TheCreatedWalletIsOnDiskBeforeContinueAndLoadsNextTime)
{
    start();
    click(waitForVisible<QAbstractButton>(QStringLiteral("createWalletButton")));
    ASSERT_NE(waitForVisible(QStringLiteral("createdView")), nullptr);
    // Continue has not been clicked yet: a user who quits on this view must still have the wallet.
    ASSERT_TRUE(std::filesystem::exists(walletFile()));

    // Closing here and starting again goes straight to the shell.
    app.reset();
    closeAllWindows();
    start();
    // An address here shows that the second start skipped onboarding and read the file the first
    // one wrote.
    EXPECT_FALSE(shownAddress().isEmpty());
}

// The whole application on a throw-away profile, with its real miner
// controller: a close while not mining is answered at once, also after a wipe.
TEST(RealApplication, ClosesAtOnceWhileNotMiningBeforeAndAfterAWipe)
{
    // Declared before the root widget, so the folder outlives the application that keeps its files
    // there.
    QTemporaryDir profile;
    app::AppOptions options;
    options.profileDir = profile.path();
    app::WindowChannel channel;
    std::unique_ptr<QWidget> root = app::startApplication(*qApp, options, channel);
    root->show();
    settle(root.get());

    // Asks the close question through the channel and waits, since the reply comes through a
    // callback. If none arrives, the null QVariant returned differs from QVariant(true), so a
    // missing answer fails the caller's check as well.
    const auto shouldClose = [&] {
        std::optional<QVariant> answer;
        channel.invokeMethod(QString::fromLatin1(app::kShouldCloseMethod), {}, root.get(),
                             [&](const app::ChannelReply &reply) { answer = reply.value; });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(QVariant());
    };
    EXPECT_EQ(shouldClose(), QVariant(true)); // onboarding: the default answer

    click(waitForVisible<QAbstractButton>(QStringLiteral("createWalletButton")));
    QTest::mouseClick(waitForVisible<QAbstractButton>(QStringLiteral("writtenDownCheck")), Qt::LeftButton);
    click(waitForVisible<QAbstractButton>(QStringLiteral("continueButton")));
    ASSERT_NE(waitForVisible(QStringLiteral("shell")), nullptr);
    EXPECT_EQ(shouldClose(), QVariant(true)); // the shell's guard, nothing mining

    // Wiping takes two dialogs: a warning to continue past, then one where the word has to be
    // typed before the final button.
    click(waitForVisible<QAbstractButton>(QStringLiteral("settingsTab")));
    click(waitForVisible<QAbstractButton>(QStringLiteral("wipeButton")));
    click(buttonWithText(waitForVisible<QDialog>(QStringLiteral("wipeWarningDialog")), QStringLiteral("Continue")));
    QDialog *confirm = waitForVisible<QDialog>(QStringLiteral("wipeConfirmDialog"));
    ASSERT_NE(confirm, nullptr);
    QTest::keyClicks(confirm->findChild<QLineEdit *>(QStringLiteral("wipeField")), QStringLiteral("WIPE"));
    click(buttonWithText(confirm, QStringLiteral("Wipe this wallet")));
    // Onboarding is back, so the shell is gone. The question asked next must still be answered and
    // not reach anything that went with it.
    ASSERT_NE(waitForVisible(QStringLiteral("choiceView")), nullptr);
    EXPECT_EQ(shouldClose(), QVariant(true)); // the guard outlives its shell
    root.reset();
    closeAllWindows();
}

} // namespace
