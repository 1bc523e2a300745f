// The send page against a real HTTPS test server: the amounts it refuses,
// sending everything, the fee rate it shows, the review's figures, the sent
// and unresolved views, "Try again" with the same signed bytes, and closing
// the page while a broadcast is still out.
#include "column_fit.h"
#include "fakes.h"
#include "gui_test_util.h"
#include "page_fixtures.h"
#include "ui/notice_host.h"
#include "ui/selectable_text.h"
#include "ui/send.h"

#include "wallet/amount.h"
#include "wallet/spend.h"

#include <QCheckBox>
#include <QPushButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace tamsel::testing;
using namespace std::chrono_literals;

namespace {

// Base units in one TMSL; amounts in the wallet and the reports are whole numbers of these.
constexpr std::int64_t kCoin = 100'000'000;
const QString kInvalidAmount = QStringLiteral("Enter a valid amount in TMSL.");

// Has enough confirmations for the page to count it as spendable although it is a coinbase coin.
api::Utxo matureCoin(int n, std::int64_t valueSat)
{
    api::Utxo coin;
    coin.txid = txidOf(n);
    coin.valueSat = valueSat;
    coin.height = 100;
    coin.confirmations = 200;
    coin.coinbase = true;
    return coin;
}

struct SendPageTest : ::testing::Test {
    // Declared first, so it is destroyed last: the server and its trusted certificate outlive the
    // window and the page that use them.
    TrustedServer net;
    // Made from a fixed phrase, so the address is the same in every run.
    std::shared_ptr<const wallet::Wallet> wallet =
        std::make_shared<const wallet::Wallet>(wallet::Wallet::fromMnemonic(kTestPhrase));
    api::BalanceInfo balance;
    std::unique_ptr<QWidget> window;
    // Turns null by itself when the page is deleted, whether by its window or by a test.
    QPointer<ui::SendPage> page;

    SendPageTest()
    {
        balance.height = 300;
        balance.feerateSatVb = 2;
        // Either coin alone covers the small payments below, while sending everything needs both,
        // which gives the two different fees the tests work out.
        balance.utxos = {matureCoin(1, 10 * kCoin), matureCoin(2, 5 * kCoin)};
        balance.reportedSat = balance.confirmedSat();
    }
    // The page gets the balance here, so a test that wants another one must change it before this
    // call. Adding the page to the layout makes the window its owner.
    void open(std::chrono::milliseconds timeout = api::kTransferTimeout)
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        page = new ui::SendPage(wallet, balance, net.maker(timeout));
        layout->addWidget(page);
        window->resize(900, 800);
        window->show();
        settle(window.get());
    }
    // Also called directly by the tests that open several pages in a loop. The test framework then
    // runs it once more at the end, when resetting the empty pointer does nothing.
    void TearDown() override
    {
        window.reset();
        closeAllWindows();
    }

    // Only visible widgets are found, so a name on a hidden view gives null. Callers use the
    // result unchecked, which means the right view must be showing first.
    QLineEdit *field(const char *name) { return findVisible<QLineEdit>(QString::fromLatin1(name)); }
    QAbstractButton *button(const char *name) { return findVisible<QAbstractButton>(QString::fromLatin1(name)); }
    // A label that is not showing reads as empty text, so a comparison fails instead of crashing.
    QString text(const char *name)
    {
        auto *label = findVisible<QLabel>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }
    bool shown(const char *name) { return findVisible(QString::fromLatin1(name)) != nullptr; }
    // Types key by key, as a user would, after clearing what an earlier round left in the fields.
    void fill(const QString &to, const QString &amount)
    {
        field("recipientField")->clear();
        QTest::keyClicks(field("recipientField"), to);
        field("amountField")->clear();
        QTest::keyClicks(field("amountField"), amount);
    }
    // Pays the wallet's own address. A failed assertion here leaves only this helper, not the test
    // that called it.
    void review(const QString &amount)
    {
        fill(QString::fromStdString(wallet->address()), amount);
        click(button("reviewButton"));
        ASSERT_TRUE(shown("reviewView"));
    }
    // The index counts all broadcasts since the server started, not since the page was opened; one
    // that was not received throws.
    std::string sentHex(std::size_t index)
    {
        return nlohmann::json::parse(net.server.requestsFor(kBroadcastPath).at(index).body.toStdString())
            .at("tx_hex")
            .get<std::string>();
    }
    // Valid only once a review has been reached; a refused form leaves the plan empty.
    const wallet::SpendPlan &plan() { return *page->model()->plan(); }
};

TEST_F(SendPageTest, AmountsThatAreNotAPositiveNumberOfCoinsStayOnTheForm)
{
    open();
    EXPECT_EQ(text("spendableLine"), QStringLiteral("Spendable: 15 TMSL"));
    // Covers nothing typed, zero, a sign, a decimal comma, an exponent, a point without digits
    // after it, and nine decimals where a coin divides into eight.
    for (const char *typed : {"", "0", "0.0", "abc", "1.", "-1", "1,5", "0.000000001", "1e3"}) {
        fill(QString::fromStdString(wallet->address()), QString::fromLatin1(typed));
        click(button("reviewButton"));
        EXPECT_EQ(text("formError"), kInvalidAmount) << typed;
        EXPECT_TRUE(shown("formView")) << typed;
        EXPECT_FALSE(page->model()->plan().has_value()) << typed;
    }
    // What payment building refuses is worded by it.
    fill(QStringLiteral("snk1notanaddress"), QStringLiteral("1"));
    click(button("reviewButton"));
    EXPECT_EQ(text("formError"), QStringLiteral("That is not a valid snk1\u2026 address."));
    // This is 293 base units: a valid positive amount, so it passes the form's own check and is
    // refused only when the payment is built.
    fill(QString::fromStdString(wallet->address()), QStringLiteral("0.00000293"));
    click(button("reviewButton"));
    EXPECT_EQ(text("formError"), QStringLiteral("Amount is too small to send."));
    EXPECT_TRUE(shown("formView"));
}

// The reported rate is held between 1 and 100: 0 and -4 are raised to 1, 7 stays, and 500 is
// lowered to 100.
TEST_F(SendPageTest, TheFeeRateShownIsTheOnePaymentBuildingUses)
{
    struct Row {
        std::int64_t reported;
        const char *shown;
    };
    for (const Row &row : {Row{0, "Fee rate: 1 sat/vB"}, Row{-4, "Fee rate: 1 sat/vB"}, Row{7, "Fee rate: 7 sat/vB"},
                           Row{500, "Fee rate: 100 sat/vB"}}) {
        balance.feerateSatVb = row.reported;
        open();
        EXPECT_EQ(text("feeRateLine"), QString::fromLatin1(row.shown)) << row.reported;
        // Closes this round's window, so the next lookup by name cannot find the old page's label.
        TearDown();
    }
}

TEST_F(SendPageTest, TheReviewShowsTheSignedPaymentAndItsTotalIsAmountPlusFee)
{
    open();
    // The blanks around the address must be gone by the review, which shows the bare address.
    fill(QStringLiteral("  ") + QString::fromStdString(wallet->address()) + QStringLiteral(" "),
         QStringLiteral("1.5"));
    click(button("reviewButton"));
    ASSERT_TRUE(shown("reviewView"));
    // One coin with change at 2 sat/vB: 2 × (68 + 73).
    EXPECT_EQ(plan().fee, 282);
    EXPECT_EQ(text("reviewTo"), QStringLiteral("To: ") + QString::fromStdString(wallet->address()));
    EXPECT_EQ(text("reviewAmount"), QStringLiteral("Amount: 1.5 TMSL"));
    EXPECT_EQ(text("reviewFee"), QStringLiteral("Network fee: 0.00000282 TMSL"));
    // 150,000,000 + 282 = 150,000,282 base units.
    EXPECT_EQ(text("reviewTotal"), QStringLiteral("Total: 1.50000282 TMSL"));

    // Going back keeps what was typed and shows no error.
    click(button("reviewBackButton"));
    ASSERT_TRUE(shown("formView"));
    EXPECT_EQ(field("amountField")->text(), QStringLiteral("1.5"));
    EXPECT_FALSE(shown("formError"));
}

TEST_F(SendPageTest, SendingEverythingIgnoresTheAmountAndPaysTheBalanceLessTheFee)
{
    open();
    // Would be refused if the amount were read at all.
    fill(QString::fromStdString(wallet->address()), QStringLiteral("abc"));
    auto *everything = findVisible<QCheckBox>(QStringLiteral("sendEverythingCheck"));
    ASSERT_NE(everything, nullptr);
    // Clicks near the left edge, on the box itself: a check box ignores clicks beyond its box and
    // label, and the middle of a wide one may lie there.
    QTest::mouseClick(everything, Qt::LeftButton, {}, QPoint(8, everything->height() / 2));
    ASSERT_TRUE(everything->isChecked());
    EXPECT_FALSE(field("amountField")->isEnabled());
    click(button("reviewButton"));
    ASSERT_TRUE(shown("reviewView"));
    // Two coins, no change: 2 × (2 × 68 + 42).
    const std::int64_t fee = 2 * (2 * 68 + 42);
    // The fee is 2 × 178 = 356, so the recipient gets 1,499,999,644 base units and the total is
    // exactly the 15 TMSL held.
    EXPECT_EQ(plan().fee, fee);
    EXPECT_EQ(plan().amount, 15 * kCoin - fee);
    EXPECT_EQ(text("reviewAmount"),
              QStringLiteral("Amount: ") + QString::fromStdString(wallet::formatTmsl(15 * kCoin - fee))
                  + QStringLiteral(" TMSL"));
    EXPECT_EQ(text("reviewTotal"), QStringLiteral("Total: 15 TMSL"));
}

// The second round returns the same id in capitals. It still counts as sent, but the comparison is
// by exact letters, so the warning appears. The id shown and copied is the plan's own in both
// rounds.
TEST_F(SendPageTest, AnAcceptedBroadcastIsSentAndAnIdInOtherLettersIsFlagged)
{
    for (bool upperCase : {false, true}) {
        open();
        review(QStringLiteral("2"));
        std::string reported = plan().txid;
        if (upperCase)
            for (char &c : reported)
                c = char(std::toupper(static_cast<unsigned char>(c)));
        net.server.enqueue(kBroadcastPath, ScriptedReply::json(200, nlohmann::json{{"txid", reported}}.dump()));
        click(button("confirmButton"));
        ASSERT_TRUE(waitUntil([&] { return shown("sentView"); })) << upperCase;
        // The server keeps the first round's request, so this round's is the last one: index 0,
        // then 1.
        EXPECT_EQ(sentHex(net.server.requestsFor(kBroadcastPath).size() - 1), plan().hex);
        EXPECT_EQ(findVisible<ui::SelectableText>(QStringLiteral("txidText"))->text(), QString::fromStdString(plan().txid));
        EXPECT_EQ(shown("differentIdWarning"), upperCase);
        expectColumnsFit(window.get(), kSmallestWindowWidth, "sent view");

        click(button("copyIdButton"));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(plan().txid));
        EXPECT_EQ(ui::NoticeHost::of(page)->text(), QStringLiteral("Transaction id copied"));
        // Must exist before the click, since it records only signals sent after it was made.
        QSignalSpy closed(page.data(), &ui::FullPage::closed);
        click(button("doneButton"));
        EXPECT_EQ(closed.count(), 1);
        TearDown();
    }
}

// The JSON escapes decode to a line break, a zero-width space and a Windows path. The page shows
// them as a blank, nothing and "(file path)".
TEST_F(SendPageTest, ARefusedBroadcastIsUnresolvedAndTryAgainSendsTheSameBytes)
{
    open();
    review(QStringLiteral("3"));
    net.server.enqueue(kBroadcastPath,
                       ScriptedReply::json(400, R"({"error":"txn-mempool-conflict\n\u200bat C:\\node\\mempool.cpp"})"));
    click(button("confirmButton"));
    // Waits for the button to be enabled as well, because a click on a disabled one would do
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return shown("unresolvedView") && button("tryAgainButton")->isEnabled(); }));
    EXPECT_TRUE(text("troubleExplanation").startsWith(QStringLiteral("The server did not accept the transaction.")));
    EXPECT_EQ(text("troubleDetail"), QStringLiteral("The server said: txn-mempool-conflict at (file path)"));
    expectColumnsFit(window.get(), kSmallestWindowWidth, "unresolved view");
    EXPECT_EQ(findVisible<ui::SelectableText>(QStringLiteral("txidText"))->text(), QString::fromStdString(plan().txid));

    net.server.enqueue(kBroadcastPath, ScriptedReply::json(200, nlohmann::json{{"txid", plan().txid}}.dump()));
    click(button("tryAgainButton"));
    ASSERT_TRUE(waitUntil([&] { return shown("sentView"); }));
    ASSERT_EQ(net.requests(kBroadcastPath), 2u);
    // Identical bytes mean the same transaction with the same id, so trying again cannot pay the
    // recipient twice.
    EXPECT_EQ(sentHex(0), plan().hex);
    EXPECT_EQ(sentHex(1), sentHex(0));
    EXPECT_FALSE(shown("differentIdWarning"));
}

// The server takes the request but withholds its reply, so the page's 300 ms limit ends the wait.
// The transaction may have gone out, which is why the result is unresolved and can be tried again.
TEST_F(SendPageTest, ABroadcastWithoutAnAnswerInTimeIsUnresolvedWithTheTimeOutDetail)
{
    open(300ms);
    review(QStringLiteral("1"));
    ScriptedReply held;
    held.withhold = true;
    net.server.enqueue(kBroadcastPath, held);
    click(button("confirmButton"));
    ASSERT_TRUE(waitUntil([&] { return shown("unresolvedView"); }));
    EXPECT_TRUE(text("troubleExplanation")
                    .startsWith(QStringLiteral("The transaction left this computer, but no usable answer came back")));
    EXPECT_EQ(text("troubleDetail"),
              QStringLiteral("Detail: The server took too long to answer. Trying again shortly."));
    EXPECT_TRUE(shown("tryAgainButton"));
}

TEST_F(SendPageTest, WhileBroadcastingTheReviewIsLockedAndTheBackControlStillClosesThePage)
{
    open();
    review(QStringLiteral("1"));
    ScriptedReply held;
    held.withhold = true;
    net.server.enqueue(kBroadcastPath, held);
    click(button("confirmButton"));
    // Makes sure the broadcast has really reached the server before the locked state is checked.
    ASSERT_TRUE(net.server.waitForRequests(kBroadcastPath, 1, 5s));
    auto *confirm = findVisible<QPushButton>(QStringLiteral("confirmButton"));
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_TRUE(confirm->text().isEmpty());
    EXPECT_TRUE(shown("confirmSpinner"));
    EXPECT_FALSE(button("reviewBackButton")->isEnabled());
    // A second press starts no second broadcast.
    page->model()->_broadcast();
    // Gives a second request time to arrive; without the wait the count would be 1 even if one had
    // been started.
    spinFor(50ms);
    EXPECT_EQ(net.requests(kBroadcastPath), 1u);

    QSignalSpy closed(page.data(), &ui::FullPage::closed);
    // This is the page's own back control, not the review's, which is disabled during the
    // broadcast.
    click(button("backButton"));
    EXPECT_EQ(closed.count(), 1);
    // The shell deletes the closed page; the broadcast's end finds nothing to show.
    delete page.data();
    // Deleting the page also takes it out of the window, so closing the window later does not
    // delete it again.
    EXPECT_TRUE(page.isNull());
}

} // namespace
