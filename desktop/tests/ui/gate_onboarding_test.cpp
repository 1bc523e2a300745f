// The wallet gate and onboarding, driven like a user: which screen start-up
// shows, creating and restoring a wallet, and the errors told apart.
#include "app/tamsel_pc_app.h"
#include "fakes.h"
#include "gui_test_util.h"
#include "ui/kit.h"
#include "ui/onboarding.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace tamsel::testing;

namespace {

// Runs the real app window on a FakeStorage and checks which screen comes up and what ends up
// stored. A test sets its knobs on `pending` and then calls start(), which hands the storage to
// the app; after that the same object is reached through `store`. Widgets are found by object name
// and clicked. fakeShell shows the address of the wallet it was given, so comparing that address
// tells whether the right wallet got through the gate.
const QString kSaveFailure = QString::fromUtf8(ui::kSaveFailureText);
const QString kNotValid = QStringLiteral("not a valid recovery phrase");

// Stands in for the main shell: shows the address and offers the wipe.
QWidget *fakeShell(std::shared_ptr<const wallet::Wallet> wallet, app::WalletStorage &store,
                   std::function<void()> onWiped)
{
    auto *shell = new QWidget;
    shell->setObjectName(QStringLiteral("shell"));
    auto *layout = new QVBoxLayout(shell);
    auto *address = new QLabel(QString::fromStdString(wallet->address()), shell);
    address->setObjectName(QStringLiteral("shellAddress"));
    layout->addWidget(address);
    auto *wipe = new QPushButton(QStringLiteral("wipe"), shell);
    wipe->setObjectName(QStringLiteral("fakeWipe"));
    // `store` is captured by reference and has to outlive the shell, while `onWiped` is copied
    // because the parameter is gone by the time of the click. With the shell as context, the
    // connection ends when the shell is destroyed.
    QObject::connect(wipe, &QPushButton::clicked, shell, [&store, onWiped] {
        store.wipe();
        onWiped();
    });
    layout->addWidget(wipe);
    return shell;
}

struct GateTest : ::testing::Test {
    // Not owned. Null until start(), and not to be used once TearDown() has destroyed the app.
    FakeStorage *store = nullptr;
    std::unique_ptr<app::TamselPcApp> app;
    std::unique_ptr<FakeStorage> pending = std::make_unique<FakeStorage>();

    void start()
    {
        // Taken before the move below, which leaves `pending` null.
        store = pending.get();
        app = std::make_unique<app::TamselPcApp>(std::move(pending), fakeShell);
        app->resize(980, 640);
        app->show();
        settle(app.get());
    }
    void TearDown() override
    {
        // The app has to go first: closeAllWindows() calls deleteLater() on the top-level widgets
        // it finds, and one of them must not still belong to this unique_ptr.
        app.reset();
        closeAllWindows();
    }

    // This and button() wait up to kWaitMs and return null when nothing appears. click() turns a
    // null button into a test failure; callers of screen() assert the result themselves.
    QWidget *screen(const char *name) { return waitForVisible(QString::fromLatin1(name)); }
    QPushButton *button(const char *name) { return waitForVisible<QPushButton>(QString::fromLatin1(name)); }
    // Looks once, without waiting, so the error must be on screen already. A hidden or missing
    // label gives an empty text, and the comparison fails without a crash.
    QString errorText(const char *name)
    {
        auto *label = findVisible<QLabel>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }
    // Replaces whatever the field holds, so one test can type several phrases in turn. Letters
    // collect in `run` and are typed in one go: "ab\ncd" types "ab", presses Return, then types
    // "cd".
    void typePhrase(const QString &text)
    {
        auto *field = waitForVisible<QPlainTextEdit>(QStringLiteral("phraseField"));
        ASSERT_NE(field, nullptr);
        settle(field);
        field->clear();
        field->setFocus();
        // Line breaks are typed with Return; the Tab key moves the focus on,
        // so a tab arrives the way a paste brings it.
        QString run;
        const auto flush = [&] {
            QTest::keyClicks(field, run);
            run.clear();
        };
        for (const QChar c : text) {
            if (c == u'\n') {
                // The letters collected so far have to go in first, or they would land behind the
                // line break.
                flush();
                QTest::keyClick(field, Qt::Key_Return);
            } else if (c == u'\t') {
                flush();
                field->insertPlainText(QStringLiteral("\t"));
            } else {
                run += c;
            }
        }
        // No separator follows the last word, so its letters are still waiting here.
        flush();
    }
    std::string shellAddress()
    {
        auto *label = waitForVisible<QLabel>(QStringLiteral("shellAddress"));
        return label ? label->text().toStdString() : std::string();
    }
};

void clickBox(QCheckBox *box, Qt::MouseButton, Qt::KeyboardModifiers, QPoint at)
{
    settle(box);
    Q_UNUSED(at);
    QTest::mouseClick(box, Qt::LeftButton);
}

// Derived through the same Wallet::fromMnemonic() that FakeStorage uses, so a match shows that the
// phrase arrived intact; it does not check the derivation itself.
std::string testAddress()
{
    return wallet::Wallet::fromMnemonic(kTestPhrase).address();
}

TEST_F(GateTest, NoWalletShowsTheChoiceWithoutTheNotice)
{
    start();
    ASSERT_NE(screen("choiceView"), nullptr);
    EXPECT_EQ(findVisible(QStringLiteral("damagedFileNotice")), nullptr);
    EXPECT_TRUE(labelShown(QStringLiteral("Tamsel")));
    EXPECT_TRUE(labelShown(QStringLiteral("Wallet and miner for Windows")));
    // Showing the choice takes a single read of the storage.
    EXPECT_EQ(store->loads, 1);
}

TEST_F(GateTest, DamagedWalletShowsTheNoticeUntilTheWalletIsWiped)
{
    // Set before start(), because the gate loads the wallet while starting.
    pending->corrupt = true;
    start();
    ASSERT_NE(screen("damagedFileNotice"), nullptr);
    EXPECT_TRUE(labelShown(QStringLiteral(
        "The existing wallet file could not be read. It is kept either way: creating a new wallet sets it aside "
        "rather than deleting it, and restoring with its recovery phrase brings the same wallet back.")));

    click(button("restoreWalletButton"));
    typePhrase(QString::fromLatin1(kTestPhrase));
    click(button("restoreButton"));
    ASSERT_EQ(shellAddress(), testAddress());

    click(button("fakeWipe"));
    ASSERT_NE(screen("choiceView"), nullptr);
    // The session began with a damaged file, but after the restore and the wipe there is none left
    // to report.
    EXPECT_EQ(findVisible(QStringLiteral("damagedFileNotice")), nullptr);
}

TEST_F(GateTest, UnreadableWalletOffersOnlyARetryUntilTheFileOpens)
{
    pending->unreadable = true;
    // load() throws before it looks at the phrase, so clearing `unreadable` later is enough to
    // bring this wallet up.
    pending->stored = kTestPhrase;
    start();
    ASSERT_NE(screen("unreadableWalletScreen"), nullptr);
    EXPECT_TRUE(labelShown(QStringLiteral("Could not read the wallet file")));
    // A wallet may well exist behind the read error, so this screen must not offer to create
    // another.
    EXPECT_EQ(findVisible(QStringLiteral("createWalletButton")), nullptr);

    click(button("tryAgainButton")); // still held open
    ASSERT_NE(screen("unreadableWalletScreen"), nullptr);
    // One load from start() and one from the retry.
    EXPECT_EQ(store->loads, 2);

    store->unreadable = false;
    click(button("tryAgainButton"));
    EXPECT_EQ(shellAddress(), testAddress());
}

TEST_F(GateTest, AStoredWalletGoesStraightToTheShell)
{
    pending->stored = kTestPhrase;
    start();
    EXPECT_EQ(shellAddress(), testAddress());
}

TEST_F(GateTest, CreateStoresTheWalletBeforeContinueAndTheBoxGatesContinue)
{
    start();
    click(button("createWalletButton"));
    ASSERT_NE(screen("createdView"), nullptr);
    ASSERT_TRUE(store->stored.has_value()); // stored already, before "Continue"
    const auto *chips = findVisible<ui::PhraseChips>(QStringLiteral("phraseChips"));
    ASSERT_NE(chips, nullptr);
    const QStringList texts = chips->chipTexts();
    // Asserted, because the loop below indexes twelve chips.
    ASSERT_EQ(texts.size(), 12);
    // The phrase is newly generated, so the expected chips come from the stored one. Numbering
    // starts at 1: the first chip reads "1. " and the first word.
    const auto words = wallet::Wallet::fromMnemonic(*store->stored).words();
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(texts[i] == QStringLiteral("%1. %2").arg(i + 1).arg(QString::fromStdString(words[i])))
            << "chip " << i + 1;

    auto *continueButton = button("continueButton");
    auto *check = findVisible<QCheckBox>(QStringLiteral("writtenDownCheck"));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->text(), QStringLiteral("I have written down my recovery phrase"));
    EXPECT_FALSE(continueButton->isEnabled());
    // Ticked, unticked and ticked again: Continue must follow the box both ways, and the box ends
    // ticked so that the click below works.
    clickBox(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
    EXPECT_TRUE(continueButton->isEnabled());
    clickBox(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
    EXPECT_FALSE(continueButton->isEnabled());
    clickBox(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));

    click(continueButton);
    EXPECT_EQ(shellAddress(), wallet::Wallet::fromMnemonic(*store->stored).address());
}

TEST_F(GateTest, CreateThatCannotSaveStaysOnTheChoiceWithTheSaveFailure)
{
    pending->saveFails = true;
    start();
    click(button("createWalletButton"));
    ASSERT_NE(screen("choiceView"), nullptr);
    EXPECT_EQ(errorText("choiceError"), kSaveFailure);
    EXPECT_FALSE(store->stored.has_value());
}

TEST_F(GateTest, RestoreAcceptsAMessyPhrase)
{
    start();
    click(button("restoreWalletButton"));
    // Still twelve words, eleven times "abandon" and then "about", but with mixed case, doubled
    // and outer spaces, a tab and line breaks, one of them an empty line.
    typePhrase(QStringLiteral("   ABANDON abandon  Abandon\nabandon\tabandon abandon   abandon abandon\n\n abandon "
                              "abandon abandon ABOUT  "));
    click(button("restoreButton"));
    EXPECT_EQ(shellAddress(), testAddress());
    // The normalized phrase is stored, not the text as typed.
    EXPECT_TRUE(store->stored == std::optional<std::string>(kTestPhrase));
}

TEST_F(GateTest, InvalidPhrasesAreRefusedAndNothingIsStored)
{
    start();
    click(button("restoreWalletButton"));
    // Ten words and one make eleven, and twelve and one make thirteen: known words in the wrong
    // number. The third phrase has the right number, twelve, but ends in a word that is not on the
    // list.
    const QString eleven = QStringLiteral("abandon ").repeated(10) + QStringLiteral("about");
    const QString thirteen = QStringLiteral("abandon ").repeated(12) + QStringLiteral("about");
    const QString unknownWord = QStringLiteral("abandon ").repeated(11) + QStringLiteral("tamselx");
    for (const QString &phrase : {eleven, thirteen, unknownWord}) {
        typePhrase(phrase);
        click(button("restoreButton"));
        EXPECT_EQ(errorText("restoreError"), kNotValid);
        EXPECT_NE(findVisible(QStringLiteral("restoreView")), nullptr);
    }
    EXPECT_FALSE(store->stored.has_value());
}

TEST_F(GateTest, RestoreThatCannotSaveShowsTheSaveFailureNotThePhraseError)
{
    pending->saveFails = true;
    start();
    click(button("restoreWalletButton"));
    // A valid phrase, so the storage gets past its phrase check and fails only at saving.
    typePhrase(QString::fromLatin1(kTestPhrase));
    click(button("restoreButton"));
    EXPECT_EQ(errorText("restoreError"), kSaveFailure);
}

TEST_F(GateTest, BackKeepsThePhraseAndAReturnClearsTheOldError)
{
    start();
    click(button("restoreWalletButton"));
    typePhrase(QStringLiteral("abandon"));
    click(button("restoreButton"));
    ASSERT_EQ(errorText("restoreError"), kNotValid);
    click(button("backButton"));
    ASSERT_NE(screen("choiceView"), nullptr);
    click(button("restoreWalletButton"));
    // Waiting for the field makes sure the restore view is back before the missing error is
    // checked below.
    auto *field = waitForVisible<QPlainTextEdit>(QStringLiteral("phraseField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("abandon"));
    EXPECT_EQ(findVisible(QStringLiteral("restoreError")), nullptr);
}

} // namespace
