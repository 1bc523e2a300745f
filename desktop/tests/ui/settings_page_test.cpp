// The Settings page driven like a user: saving and refusing both addresses,
// addresses saved earlier that are no longer acceptable, the recovery-phrase
// dialogs and the two wipe dialogs.
#include "fakes.h"
#include "gui_test_util.h"
#include "ui/kit.h"
#include "ui/notice_host.h"
#include "ui/settings_page.h"

#include "api/api_base.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace tamsel::testing;

namespace {

// Compared word for word with the poolError label, so a change of wording on the page has to be
// made here as well.
const QString kPortReason = QStringLiteral("the port must be between 1 and 65535");
// Used twice: alone as the refusal of a typed address, and in the middle of the longer line about
// a rejected saved one. It therefore has to stay a complete sentence.
const QString kPlainHttp = QStringLiteral("Plain http would send your address across the network in the clear. "
                                          "Use https (http is allowed for .onion hosts only).");

// A test arranges store and settings first and calls open() afterwards, because the page is built
// from them there. The helpers then find widgets by object name and act on them with real key
// presses and clicks. The fakes are declared before window and TearDown destroys the window
// itself, so the page never outlives what it was given.
struct SettingsTest : ::testing::Test {
    FakeStorage store;
    FakeSettings settings;
    // Counts calls of the callback handed to the page. store.wipes counts attempts on the storage
    // instead, so the two differ when a wipe fails: wipes is 1 and wiped stays 0.
    int wiped = 0;
    std::unique_ptr<QWidget> window;
    // Turns null when the window deletes the page, so a test can ask whether the page still exists
    // without touching a dead pointer.
    QPointer<ui::SettingsPage> page;

    // The same phrase as the wallet built in open(), so the storage and the page agree on which
    // wallet is present.
    void SetUp() override { store.stored = kTestPhrase; }

    // Not part of SetUp, because several tests must first set saved values, a failing write or
    // held reads that the page meets as it opens.
    void open()
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        page = new ui::SettingsPage(std::make_shared<const wallet::Wallet>(wallet::Wallet::fromMnemonic(kTestPhrase)),
                                    store, settings, [this] { ++wiped; });
        // The layout makes window the parent of the page, so resetting window deletes the page
        // too.
        layout->addWidget(page);
        window->resize(900, 700);
        window->show();
        settle(window.get());
    }
    void TearDown() override
    {
        window.reset();
        closeAllWindows();
    }

    // Waits for the widget to appear, while shownError() looks just once. The error texts are
    // therefore read right after a click or inside waitUntil.
    QLineEdit *field(const char *name) { return waitForVisible<QLineEdit>(QString::fromLatin1(name)); }
    QAbstractButton *button(const char *name) { return waitForVisible<QAbstractButton>(QString::fromLatin1(name)); }
    // Gives an empty string both for a label that is not shown and for one without text. Tests
    // that need a label to be absent ask findVisible() for null instead.
    QString shownError(const char *name)
    {
        auto *label = findVisible<QLabel>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }
    // Key presses raise textEdited as a user's typing does, which setText would not. An empty text
    // sends no keys, so the call then just clears the field. A failed ASSERT leaves this helper
    // but not the calling test.
    void type(const char *fieldName, const QString &text)
    {
        QLineEdit *edit = field(fieldName);
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    QString notice()
    {
        ui::NoticeHost *host = ui::NoticeHost::of(window.get());
        return host ? host->text() : QString();
    }
    // Keeps two cases apart: nullopt means the key was never written, while an empty string means
    // the user saved an empty field.
    std::optional<std::string> saved(const char *key)
    {
        auto it = settings.values.find(key);
        if (it == settings.values.end())
            return std::nullopt;
        return it->second;
    }
    QDialog *dialog(const char *name) { return waitForVisible<QDialog>(QString::fromLatin1(name)); }
};

TEST_F(SettingsTest, ShowsTheFourCardsWithTheirTexts)
{
    open();
    for (const char *text : {"Mining", "Server", "Recovery phrase", "Danger zone",
                             "Leave empty to use the project's own pool. A change takes effect the next time mining "
                             "starts.",
                             "The pool connection is plain TCP. Someone who can watch your network sees that you "
                             "mine Tamsel and the address you mine to. \"This project's server only\" uses HTTPS "
                             "instead.",
                             "Leave empty to use the built-in server. A change takes effect the next time mining "
                             "starts or the balance refreshes.",
                             "The 12 words are the only backup of this wallet.",
                             "Remove the wallet from this computer."})
        EXPECT_TRUE(labelShown(QString::fromUtf8(text))) << text;
    // The placeholders show the defaults that an empty field stands for.
    EXPECT_EQ(field("poolField")->placeholderText(), QStringLiteral("api.tamsel.org:3333"));
    EXPECT_EQ(field("apiField")->placeholderText(), QString::fromLatin1(api::kBuiltInApiBase));
    EXPECT_EQ(field("poolField")->maxLength(), 200);
    EXPECT_TRUE(findVisible<QRadioButton>(QStringLiteral("targetAuto"))->isChecked());
}

// The steps share one open page, and each starts from what the one before left behind. That is how
// a successful save is seen to remove the error of an earlier refusal.
TEST_F(SettingsTest, PoolSavesAndRefusals)
{
    open();
    // Port 0 lies just below the accepted range of 1 to 65535.
    type("poolField", QStringLiteral("poolhost:0"));
    click(button("savePoolButton"));
    EXPECT_EQ(shownError("poolError"), kPortReason);
    // The key must be missing altogether. An empty string here would mean that the refused click
    // had still written something.
    EXPECT_EQ(saved("miner.poolUrl"), std::nullopt);

    type("poolField", QStringLiteral("stratum+tcp://poolhost:3333"));
    click(button("savePoolButton"));
    EXPECT_EQ(shownError("poolError"), QStringLiteral("remove the http:// prefix"));

    // The spaces around the address are dropped but the capitals stay, so "  PoolHost:3334 " is
    // stored as "PoolHost:3334".
    type("poolField", QStringLiteral("  PoolHost:3334 "));
    click(button("savePoolButton"));
    ASSERT_TRUE(waitUntil([&] { return saved("miner.poolUrl").has_value(); }));
    EXPECT_EQ(saved("miner.poolUrl"), "PoolHost:3334");
    EXPECT_TRUE(waitUntil([&] { return notice() == QStringLiteral("Saved"); }));
    EXPECT_EQ(findVisible(QStringLiteral("poolError")), nullptr);

    // Saving a cleared field writes an empty string and does not remove the key, hence the
    // comparison with "" and not with nullopt.
    type("poolField", QString());
    click(button("savePoolButton"));
    EXPECT_TRUE(waitUntil([&] { return saved("miner.poolUrl") == std::optional<std::string>(""); }));
}

TEST_F(SettingsTest, ApiServerSavesNormalisedAndRefusals)
{
    open();
    // Refused because plain http is accepted for .onion hosts only, and this host is not one.
    type("apiField", QStringLiteral("http://api.example.org"));
    click(button("saveApiButton"));
    EXPECT_EQ(shownError("apiError"), kPlainHttp);
    EXPECT_EQ(saved("miner.apiBase"), std::nullopt);

    // Both the space and the final slash go before the address is stored, while the field keeps
    // them. Stored form and typed form must not be compared with each other.
    type("apiField", QStringLiteral("https://api.example.org/ "));
    click(button("saveApiButton"));
    ASSERT_TRUE(waitUntil([&] { return saved("miner.apiBase").has_value(); }));
    EXPECT_EQ(saved("miner.apiBase"), "https://api.example.org");
    EXPECT_EQ(field("apiField")->text(), QStringLiteral("https://api.example.org/ ")); // kept as typed
    EXPECT_TRUE(waitUntil([&] { return notice() == QStringLiteral("Saved"); }));
    EXPECT_EQ(findVisible(QStringLiteral("apiError")), nullptr);

    // Spaces alone count as an empty field and are stored as "".
    type("apiField", QStringLiteral("   "));
    click(button("saveApiButton"));
    EXPECT_TRUE(waitUntil([&] { return saved("miner.apiBase") == std::optional<std::string>(""); }));
}

TEST_F(SettingsTest, SaveThatFailsSaysSoInsteadOfSaved)
{
    settings.writeFails = true;
    open();
    // An address without a port is accepted, so this one gets as far as the write, and the error
    // that follows comes from the write and not from the address check.
    type("poolField", QStringLiteral("poolhost"));
    click(button("savePoolButton"));
    EXPECT_TRUE(waitUntil([&] { return shownError("poolError").startsWith(QStringLiteral("The setting could not be saved")); }));
    EXPECT_NE(notice(), QStringLiteral("Saved"));
}

// The addresses are put straight into the fake, past the checks of the page. The page has to judge
// them again on loading, leave the fields empty and quote the refused value together with the
// reason.
TEST_F(SettingsTest, RejectedSavedAddressesAreNotPutInTheFieldsUntilReplaced)
{
    settings.values["miner.poolUrl"] = "stratum+tcp://poolhost:3333";
    // The line break at the end must not reach the message: the text expected below runs on
    // directly after the host name.
    settings.values["miner.apiBase"] = "http://api.example.org\n";
    open();
    ASSERT_TRUE(waitUntil([&] { return findVisible(QStringLiteral("poolRejected")) != nullptr; }));
    EXPECT_EQ(field("poolField")->text(), QString());
    EXPECT_EQ(shownError("poolRejected"),
              QStringLiteral("A previously saved pool address is not being used: stratum+tcp://poolhost:3333. remove "
                             "the http:// prefix Until it is replaced, this app mines on the project's own pool."));
    ASSERT_TRUE(waitUntil([&] { return findVisible(QStringLiteral("apiRejected")) != nullptr; }));
    EXPECT_EQ(field("apiField")->text(), QString());
    EXPECT_EQ(shownError("apiRejected"), QStringLiteral("A previously saved address is not being used: "
                                                        "http://api.example.org. ")
                                             + kPlainHttp
                                             + QStringLiteral(" Until it is replaced, this app talks to the "
                                                              "built-in server."));

    type("poolField", QStringLiteral("poolhost:3333"));
    click(button("savePoolButton"));
    EXPECT_TRUE(waitUntil([&] { return findVisible(QStringLiteral("poolRejected")) == nullptr; }));
    // Replacing the pool address settles the pool's notice alone. The server address is still the
    // refused one, so its notice stays.
    EXPECT_NE(findVisible(QStringLiteral("apiRejected")), nullptr);
}

TEST_F(SettingsTest, AcceptableSavedValuesFillTheFieldsAndTheTarget)
{
    settings.values["miner.poolUrl"] = "poolhost:4444";
    settings.values["miner.apiBase"] = "https://api.example.org";
    settings.target = app::MiningTarget::pool;
    open();
    EXPECT_TRUE(waitUntil([&] { return field("poolField")->text() == QStringLiteral("poolhost:4444"); }));
    EXPECT_EQ(field("apiField")->text(), QStringLiteral("https://api.example.org"));
    EXPECT_TRUE(findVisible<QRadioButton>(QStringLiteral("targetPool"))->isChecked());

    auto *direct = findVisible<QRadioButton>(QStringLiteral("targetDirect"));
    settle(direct);
    // A radio button reacts on its indicator and label, not across its whole width. A click in the
    // middle of a wide one could miss, so this one goes 8 pixels from the left edge.
    QTest::mouseClick(direct, Qt::LeftButton, {}, QPoint(8, direct->height() / 2)); // on its indicator
    EXPECT_TRUE(waitUntil([&] { return settings.target == app::MiningTarget::direct; }));
    // Choosing a target stores it at once, without a save button and without the "Saved" notice.
    EXPECT_EQ(notice(), QString());
}

TEST_F(SettingsTest, TypingBeforeTheSavedValueArrivesWins)
{
    settings.values["miner.poolUrl"] = "saved-pool:3333";
    settings.values["miner.apiBase"] = "https://saved.example.org";
    // Holds back the saved values until release(), which leaves time to type before they arrive.
    settings.held = true;
    open();
    type("poolField", QStringLiteral("typed-pool:1"));
    settings.release();
    // The untouched field filling in shows that saved values have reached the page. Without this
    // wait the check on the pool field would pass simply because nothing had arrived yet.
    EXPECT_TRUE(waitUntil([&] { return field("apiField")->text() == QStringLiteral("https://saved.example.org"); }));
    EXPECT_EQ(field("poolField")->text(), QStringLiteral("typed-pool:1"));
}

TEST_F(SettingsTest, RecoveryPhraseOnlyAfterTheWarning)
{
    open();
    click(button("showPhraseButton"));
    QDialog *warning = dialog("revealWarningDialog");
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(labelShown(QStringLiteral("Before you reveal it")));
    click(buttonWithText(warning, QStringLiteral("Cancel")));
    ASSERT_TRUE(waitUntil([&] { return findVisible(QStringLiteral("revealWarningDialog")) == nullptr; }));
    // The phrase dialog would open a moment after the warning closes. Without the pause, its
    // absence would be checked too early to prove anything.
    QTest::qWait(20);
    EXPECT_EQ(findVisible(QStringLiteral("phraseDialog")), nullptr);

    click(button("showPhraseButton"));
    click(buttonWithText(dialog("revealWarningDialog"), QStringLiteral("Show the words")));
    QDialog *phrase = dialog("phraseDialog");
    ASSERT_NE(phrase, nullptr);
    const auto *chips = phrase->findChild<ui::PhraseChips *>();
    ASSERT_NE(chips, nullptr);
    const QStringList texts = chips->chipTexts();
    ASSERT_EQ(texts.size(), 12);
    // The chips are numbered from 1, and the first and last together show that the words keep
    // their order.
    EXPECT_TRUE(texts.first() == QStringLiteral("1. abandon") && texts.last() == QStringLiteral("12. about"));
    EXPECT_LE(chips->width(), 320);
    click(buttonWithText(phrase, QStringLiteral("Close")));
    EXPECT_TRUE(waitUntil([&] { return findVisible(QStringLiteral("phraseDialog")) == nullptr; }));
}

// Three rounds on one page: cancelling the first dialog, dismissing the second, and going through
// with it. The storage must stay untouched until the last click of the third round.
TEST_F(SettingsTest, WipeNeedsBothDialogsAndExactlyWIPE)
{
    open();
    // Cancel on the first dialog.
    click(button("wipeButton"));
    click(buttonWithText(dialog("wipeWarningDialog"), QStringLiteral("Cancel")));
    ASSERT_TRUE(waitUntil([&] { return findVisible(QStringLiteral("wipeWarningDialog")) == nullptr; }));
    QTest::qWait(20);
    EXPECT_EQ(findVisible(QStringLiteral("wipeConfirmDialog")), nullptr);

    // Dismissing the second.
    click(button("wipeButton"));
    click(buttonWithText(dialog("wipeWarningDialog"), QStringLiteral("Continue")));
    QDialog *confirm = dialog("wipeConfirmDialog");
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(labelShown(QStringLiteral("Type WIPE to confirm deleting the wallet file.")));
    QTest::keyClick(confirm, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return findVisible(QStringLiteral("wipeConfirmDialog")) == nullptr; }));
    EXPECT_EQ(store.wipes, 0);

    click(button("wipeButton"));
    click(buttonWithText(dialog("wipeWarningDialog"), QStringLiteral("Continue")));
    // Looked up again, because the pointer from the round before may refer to a dialog that has
    // since been deleted.
    confirm = dialog("wipeConfirmDialog");
    ASSERT_NE(confirm, nullptr);
    auto *typed = confirm->findChild<QLineEdit *>(QStringLiteral("wipeField"));
    ASSERT_TRUE(waitUntil([&] { return typed->hasFocus(); }));
    QAbstractButton *wipe = buttonWithText(confirm, QStringLiteral("Wipe this wallet"));
    // Wrong case, a space before, a space after, an extra letter and nothing at all. The
    // comparison is exact and trims nothing, unlike the address fields.
    for (const char *text : {"wipe", " WIPE", "WIPE ", "WIPEE", ""}) {
        typed->clear();
        QTest::keyClicks(typed, QString::fromLatin1(text));
        EXPECT_FALSE(wipe->isEnabled()) << '"' << text << '"';
    }
    // The last round of the loop left the field empty, so Enter is pressed here while the wipe
    // button is disabled.
    QTest::keyClick(typed, Qt::Key_Return); // Enter does not get round the rule
    EXPECT_TRUE(confirm->isVisible());
    typed->clear();
    QTest::keyClicks(typed, QStringLiteral("WIPE"));
    EXPECT_TRUE(wipe->isEnabled());
    // Typing the word enables the button but wipes nothing by itself.
    EXPECT_EQ(wiped, 0);
    click(wipe);
    EXPECT_TRUE(waitUntil([&] { return wiped == 1; }));
    EXPECT_EQ(store.wipes, 1);
    EXPECT_FALSE(store.stored.has_value());
}

TEST_F(SettingsTest, AFailedWipeKeepsThePageAndDoesNotHandBack)
{
    store.wipeFails = true;
    open();
    click(button("wipeButton"));
    click(buttonWithText(dialog("wipeWarningDialog"), QStringLiteral("Continue")));
    QDialog *confirm = dialog("wipeConfirmDialog");
    ASSERT_NE(confirm, nullptr);
    QTest::keyClicks(confirm->findChild<QLineEdit *>(QStringLiteral("wipeField")), QStringLiteral("WIPE"));
    click(buttonWithText(confirm, QStringLiteral("Wipe this wallet")));
    // The attempt is counted although it fails, which shows that the click did reach the storage.
    EXPECT_TRUE(waitUntil([&] { return store.wipes == 1; }));
    // Leaves time for a callback that must not come, so that the zero below means something.
    QTest::qWait(20);
    EXPECT_EQ(wiped, 0);
    EXPECT_TRUE(page && page->isVisible());
}

} // namespace
