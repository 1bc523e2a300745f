// The Wallet page against a real HTTPS test server: the balance card and its
// conditions, the warning for a report that does not add up, the error line,
// refreshes collapsed into one, mined coins recorded in the history, the QR
// code read back with a real decoder, and the way to the send page and back.
#include "column_fit.h"
#include "fakes.h"
#include "gui_test_util.h"
#include "page_fixtures.h"
#include "ui/kit.h"
#include "ui/notice_host.h"
#include "ui/qr_code.h"
#include "ui/shell.h"
#include "ui/wallet_page.h"

#include "app/window_channel.h"
#include "app/tamsel_pc_app.h"
#include "api/errors.h"
#include "api/messages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>

#include <zbar.h>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace tamsel::testing;
using namespace std::chrono_literals;

namespace {

// Amounts are counted in the smallest unit, so 50 * kCoin is shown as "50 TMSL".
constexpr std::int64_t kCoin = 100'000'000;
// The chain height the test reports claim. A coin at height 900 then has 1000 - 900 + 1 = 101
// confirmations.
constexpr std::int64_t kTip = 1000;
// Short enough that a withheld answer times out quickly, yet well above the 250 ms delay used for
// slow replies. Raising that delay past this value would turn those replies into timeouts.
constexpr auto kShortTimeout = 800ms;

// Releases a waiting send action when the test says so.
class Gate : public QObject {
    Q_OBJECT
public:
    // A signal is not remembered, so the send action must already be waiting when this is called.
    void open() { emit opened(); }
signals:
    void opened();
};

// Puts the real page in front of a local HTTPS server that plays back scripted replies. The page
// refreshes as it opens, so a test queues its first reply or installs a handler before open().
// Later refreshes come from signal, from the page's own buttons or from _refresh().
struct WalletPageTest : ::testing::Test {
    std::unique_ptr<TrustedServer> net = std::make_unique<TrustedServer>();
    FakeSettings settings;
    // Shared with the page. TearDown reads its use count to see whether anything still holds on to
    // it.
    std::shared_ptr<mining::BlockHistory> history = std::make_shared<mining::BlockHistory>(settings);
    const wallet::Wallet wallet = wallet::Wallet::fromMnemonic(kTestPhrase);
    ui::RefreshSignal signal;
    std::unique_ptr<QWidget> window;
    QPointer<ui::WalletPage> page;
    // The reports handed to the send action, oldest first.
    std::vector<api::BalanceInfo> sentWith;

    void open(ui::WalletModel::SendAction send = {})
    {
        // Without an action of its own, a test gets one that notes the report and finishes at
        // once, as if the send page had closed immediately.
        if (!send)
            send = [this](const api::BalanceInfo &report) -> QCoro::Task<> {
                sentWith.push_back(report);
                co_return;
            };
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        page = new ui::WalletPage(QString::fromStdString(wallet.address()), net->maker(kShortTimeout), history,
                                  std::move(send));
        page->setRefreshSignal(&signal);
        layout->addWidget(page);
        window->resize(900, 900);
        window->show();
        settle(window.get());
    }
    void TearDown() override
    {
        window.reset();
        // A refresh still waiting for the server ends once the server is gone.
        net.reset();
        // A count of 1 means that the fixture is the last holder, so no unfinished refresh can
        // still reach the history or the settings behind it when the members are destroyed.
        EXPECT_TRUE(waitUntil([&] { return history.use_count() == 1; }));
        closeAllWindows();
    }

    void reply(const std::string &json) { net->server.enqueue(kBalancePath, ScriptedReply::json(200, json)); }
    // False as well when the page is gone, so a wait for idle cannot succeed on a deleted page.
    bool idle() { return page && !page->model()->loading(); }
    // The reply is queued first because the signal starts the request. The wait counts on
    // loading() turning true during the emit; otherwise it would end at once on the old state.
    void refreshWith(const std::string &json)
    {
        reply(json);
        emit signal.fired();
        ASSERT_TRUE(waitUntil([&] { return idle(); }));
    }
    // Gives an empty string for a label that is not shown, so it cannot tell hidden from blank;
    // shown() does that.
    QString text(const char *name)
    {
        auto *label = findVisible<QLabel>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }
    bool shown(const char *name) { return findVisible(QString::fromLatin1(name)) != nullptr; }
    // Looks once and may return null. Tests wait for the page to settle before they use the
    // result.
    QAbstractButton *button(const char *name) { return findVisible<QAbstractButton>(QString::fromLatin1(name)); }
};

TEST_F(WalletPageTest, BeforeTheFirstRefreshShowsNothingButZeroAndCannotSend)
{
    ScriptedReply held;
    // The server takes the request but does not answer, which keeps the page in its first refresh.
    // The checks below have to be done before kShortTimeout ends that refresh with an error.
    held.withhold = true;
    net->server.enqueue(kBalancePath, held);
    open();
    ASSERT_TRUE(net->server.waitForRequests(kBalancePath, 1, 5s));
    EXPECT_EQ(text("spendableAmount"), QStringLiteral("0 TMSL"));
    // With no report yet these rows are hidden, not shown as zero. Just the spendable amount has a
    // value to start from.
    for (const char *row : {"maturingAmount", "totalAmount", "unlockLine", "chainHeight", "reportNote"})
        EXPECT_FALSE(shown(row)) << row;
    EXPECT_TRUE(shown("refreshProgress"));
    EXPECT_FALSE(button("sendButton")->isEnabled());
    EXPECT_FALSE(button("refreshButton")->isEnabled());
    EXPECT_EQ(net->server.requestsFor(kBalancePath).front().queryItem(QStringLiteral("address")),
              QString::fromStdString(wallet.address()));
}

TEST_F(WalletPageTest, TheBalanceCardShowsEveryLineOfAReport)
{
    // Mined coins need 100 confirmations. The coin with 150 is spendable and the one with 94 is
    // still maturing, which makes 50 + 50 = 100 TMSL in total.
    reply(balanceJson(kTip, 5, {minedCoin(1, 50 * kCoin, kTip, 150), minedCoin(2, 50 * kCoin, kTip, 94)}));
    open();
    ASSERT_TRUE(waitUntil([&] { return idle() && shown("chainHeight"); }));
    EXPECT_EQ(text("spendableAmount"), QStringLiteral("50 TMSL"));
    EXPECT_EQ(text("maturingAmount"), QStringLiteral("50 TMSL"));
    EXPECT_EQ(text("totalAmount"), QStringLiteral("100 TMSL"));
    EXPECT_EQ(text("chainHeight"), QStringLiteral("Chain height 1000"));
    EXPECT_TRUE(shown("reportNote"));
    EXPECT_FALSE(shown("refreshProgress"));
    EXPECT_FALSE(shown("balanceWarning"));
    EXPECT_TRUE(button("sendButton")->isEnabled());
    EXPECT_TRUE(button("refreshButton")->isEnabled());
    expectColumnsFit(window.get(), kSmallestShellPageWidth, "wallet page");

    struct Row {
        std::int64_t blocksToGo;
        const char *rough;
    };
    for (const Row &row : {Row{6, "~1 hours"}, Row{5, "under an hour"}, Row{99, "~17 hours"}}) {
        // The number of confirmations is worked back from the blocks to go: for 6 blocks the coin
        // has 94, for 99 it has 1.
        refreshWith(balanceJson(kTip, 5, {minedCoin(3, kCoin, kTip, 100 - row.blocksToGo)}));
        EXPECT_EQ(text("unlockLine"),
                  QStringLiteral("Mined coins unlock after 100 confirmations \u2014 next in about %1 blocks (%2).")
                      .arg(row.blocksToGo)
                      .arg(QString::fromLatin1(row.rough)));
    }
    // Nothing maturing: no unlock line.
    refreshWith(balanceJson(kTip, 5, {minedCoin(4, kCoin, kTip, 300)}));
    EXPECT_FALSE(shown("unlockLine"));
    // After a report the maturing row stays visible with a zero, unlike before the first one.
    EXPECT_EQ(text("maturingAmount"), QStringLiteral("0 TMSL"));
}

// The estimate takes six blocks to the hour, so 5 blocks stay below one hour and 9 make 1.5. The
// 99 blocks are the telling case: 16.5 must become 17, where rounding halves to the even number
// would give 16.
TEST(RoughHours, RoundsHalvesAwayFromZeroAndSaysUnderAnHourBelowSixBlocks)
{
    EXPECT_EQ(ui::WalletModel::_roughHours(0), QStringLiteral("under an hour"));
    EXPECT_EQ(ui::WalletModel::_roughHours(5), QStringLiteral("under an hour"));
    EXPECT_EQ(ui::WalletModel::_roughHours(6), QStringLiteral("~1 hours"));
    EXPECT_EQ(ui::WalletModel::_roughHours(9), QStringLiteral("~2 hours")); // 1.5 hours
    EXPECT_EQ(ui::WalletModel::_roughHours(99), QStringLiteral("~17 hours"));
}

TEST_F(WalletPageTest, AReportThatDoesNotAddUpIsShownWithTheWarningAndCannotBeSentFrom)
{
    // Listed twice with the same id. Both entries are still added up, so the card shows 3 + 3 = 6
    // TMSL next to the warning.
    Coin coin = minedCoin(7, 3 * kCoin, kTip, 200);
    reply(balanceJson(kTip, 5, {coin, coin}));
    open();
    ASSERT_TRUE(waitUntil([&] { return idle() && shown("balanceWarning"); }));
    auto *warning = findVisible<ui::WarningLine>(QStringLiteral("balanceWarning"));
    EXPECT_EQ(warning->textLabel()->text(),
              QStringLiteral("The server's answer does not add up: the same coin is listed twice. Do not trust this "
                             "balance, and do not send from it \u2014 a payment built on these coins would be "
                             "rejected by the network."));
    EXPECT_EQ(text("spendableAmount"), QStringLiteral("6 TMSL"));
    EXPECT_FALSE(button("sendButton")->isEnabled());
    // Refreshing stays possible, since a new report is the way out of this state.
    EXPECT_TRUE(button("refreshButton")->isEnabled());
}

TEST_F(WalletPageTest, RequestsDuringARefreshCollapseIntoExactlyOneMore)
{
    // A handler answers however many requests arrive, where a queue would run dry. The delay keeps
    // the first refresh open while three more are asked for.
    net->server.setHandler(kBalancePath, [](const RecordedRequest &) {
        ScriptedReply slow = ScriptedReply::json(200, balanceJson(kTip, 5, {}));
        slow.delay = 250ms;
        return slow;
    });
    open();
    ASSERT_TRUE(net->server.waitForRequests(kBalancePath, 1, 5s));
    emit signal.fired();
    emit signal.fired();
    page->_refresh();
    // Two requests in total: the one in progress and a single one standing for the three made
    // meanwhile.
    ASSERT_TRUE(waitUntil([&] { return net->requests(kBalancePath) == 2 && idle(); }));
    // Outlasts the 250 ms reply, so a further refresh lined up behind the second would have been
    // seen by now.
    spinFor(400ms);
    EXPECT_EQ(net->requests(kBalancePath), 2u);

    // A new signal object takes over from the old one.
    ui::RefreshSignal other;
    page->setRefreshSignal(&other);
    emit signal.fired();
    spinFor(100ms);
    // A refresh takes at least 250 ms here. Had the old signal started one, the page would still
    // be loading after 100 ms.
    EXPECT_TRUE(idle());
    emit other.fired();
    ASSERT_TRUE(waitUntil([&] { return net->requests(kBalancePath) == 3 && idle(); }));
}

TEST(CoinbaseRecords, OnlyMinedCoinsAboveHeightZeroWithTimesOnlyWhenPlausible)
{
    api::BalanceInfo report;
    const auto coin = [](std::string txid, std::int64_t height, bool coinbase, std::optional<std::int64_t> time) {
        api::Utxo u;
        u.txid = std::move(txid);
        u.height = height;
        // The value follows from the height, so each expected record can be checked by eye: height
        // 10 gives 100.
        u.valueSat = height * 10;
        u.coinbase = coinbase;
        u.blocktime = time;
        return u;
    };
    // Seven coins give five records. The times 0 and 4102444800 lie just outside the accepted
    // range and 1 and 4102444799 just inside; a bad time costs the record its time but not its
    // place. Height 0 and a coin that was not mined are left out entirely.
    report.utxos = {coin(txidOf(1), 10, true, 0),
                    coin(txidOf(2), 11, true, 4102444800),
                    coin(txidOf(3), 12, true, 4102444799),
                    coin(txidOf(4), 13, true, std::nullopt),
                    coin(txidOf(5), 0, true, 1700000000),
                    coin(txidOf(6), 14, false, 1700000000),
                    coin(std::string(64, 'A'), 15, true, 1)};
    const std::vector<mining::BlockRecord> expected = {
        {10, txidOf(1), 100, std::nullopt},
        {11, txidOf(2), 110, std::nullopt},
        {12, txidOf(3), 120, 4102444799},
        {13, txidOf(4), 130, std::nullopt},
        // Stored in lower case, as the engines write ids, so both sides meet.
        {15, std::string(64, 'a'), 150, 1},
    };
    EXPECT_EQ(ui::coinbaseRecords(report), expected);
}

TEST_F(WalletPageTest, EachGoodReportRecordsTheWalletsMinedCoinsInTheHistory)
{
    // Its time is the first one past the accepted range, so the record is kept without a time.
    Coin late = minedCoin(21, 50 * kCoin, kTip, 20, 4102444800);
    Coin dated = minedCoin(22, 50 * kCoin, kTip, 30, 1700000000);
    // Mined but at height 0, so it must not be recorded. Together with the received coin below
    // this leaves two records out of four coins.
    Coin genesis{txidOf(23), kCoin, 0, kTip + 1, true, 1700000000};
    Coin received{txidOf(24), kCoin, 900, 101, false, 1700000000};
    reply(balanceJson(kTip, 5, {late, dated, genesis, received}));
    open();
    ASSERT_TRUE(waitUntil([&] { return idle() && history->records().size() == 2; }));
    const std::vector<mining::BlockRecord> expected = {
        {late.height, late.txid, late.valueSat, std::nullopt},
        {dated.height, dated.txid, dated.valueSat, 1700000000},
    };
    EXPECT_EQ(history->records(), expected);
    // The page lists the same records, one row for each.
    EXPECT_EQ(page->findChildren<QWidget *>(QStringLiteral("blockRow")).size(), 2);
}

TEST_F(WalletPageTest, TheErrorLineQuotesWhatTheSentenceRulesPassThroughAndKeepsTheLastReport)
{
    // This good report of 2 TMSL comes first, so that each failure below can be checked to leave
    // it standing.
    reply(balanceJson(kTip, 5, {minedCoin(1, 2 * kCoin, kTip, 150)}));
    open();
    ASSERT_TRUE(waitUntil([&] { return idle() && shown("chainHeight"); }));

    ScriptedReply html = ScriptedReply::json(503, "<html><body>Service Unavailable</body></html>");
    html.contentType = "text/html";
    ScriptedReply held;
    held.withhold = true;
    struct Row {
        const char *name;
        ScriptedReply reply;
        QString line;
    };
    // The second row is a raw string, so its escapes are decoded as JSON. The line break becomes a
    // space, the whole path with its spaces becomes "(file path)", and the character that reverses
    // text direction disappears.
    const std::vector<Row> rows = {
        {"the server's error text", ScriptedReply::json(500, R"({"error":"database down"})"),
         QStringLiteral("The server said: database down")},
        {"cleaned before it is shown",
         ScriptedReply::json(500, R"({"error":"cannot read\nC:\\Users\\Some User\\node\\wallet.dat\u202e now"})"),
         QStringLiteral("The server said: cannot read (file path) now")},
        {"busy", ScriptedReply::json(429, R"({"error":"slow down"})"),
         QStringLiteral("The server is busy right now. Trying again shortly.")},
        {"not a Tamsel server", html,
         QStringLiteral("That server address does not answer like a Tamsel server. Check the API server setting.")},
        {"a reply this side refused", ScriptedReply::json(200, R"({"height":"tall"})"),
         QStringLiteral("The server said: server sent a malformed balance")},
        {"a reply of the wrong shape", ScriptedReply::json(200, "[]"),
         QStringLiteral("Could not reach the server. Check the internet connection.")},
        {"no answer in time", held, QStringLiteral("The server took too long to answer. Trying again shortly.")},
    };
    // The rows run on one open page, so each error line has to replace the one before it. The last
    // row waits out the full kShortTimeout.
    for (const Row &row : rows) {
        net->server.enqueue(kBalancePath, row.reply);
        emit signal.fired();
        ASSERT_TRUE(waitUntil([&] { return idle(); })) << row.name;
        EXPECT_EQ(text("walletError"), row.line) << row.name;
        EXPECT_EQ(text("spendableAmount"), QStringLiteral("2 TMSL")) << row.name;
        // Sending relies on the last good report, which a failed refresh does not take away.
        EXPECT_TRUE(button("sendButton")->isEnabled()) << row.name;
    }
    // The next good report clears the line.
    refreshWith(balanceJson(kTip, 5, {}));
    EXPECT_FALSE(shown("walletError"));
    // The zero comes from the new report, which lists no coins and replaces the 2 TMSL.
    EXPECT_EQ(text("spendableAmount"), QStringLiteral("0 TMSL"));
}

// Reads every QR code in the image with zbar.
std::vector<std::string> decodeQr(const QImage &picture)
{
    // Gives one byte of brightness per pixel, the layout that zbar calls Y800.
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    std::vector<unsigned char> pixels;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *line = gray.constScanLine(y);
        // Copied line by line because QImage pads its lines to a multiple of four bytes. A picture
        // 141 pixels wide has lines of 144 bytes, and passing them on whole would shift each row
        // against the last.
        pixels.insert(pixels.end(), line, line + gray.width());
    }
    zbar::ImageScanner scanner;
    // Switches off every kind of code first and then QR alone back on. The other order would leave
    // nothing enabled.
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // The image refers to pixels without copying them, so the vector must stay alive and unchanged
    // during the scan.
    zbar::Image image(unsigned(gray.width()), unsigned(gray.height()), "Y800", pixels.data(), pixels.size());
    scanner.scan(image);
    std::vector<std::string> found;
    for (auto symbol = image.symbol_begin(); symbol != image.symbol_end(); ++symbol)
        found.push_back(symbol->get_data());
    return found;
}

TEST_F(WalletPageTest, TheReceiveCardsQrCodeReadsBackAsExactlyTheAddress)
{
    reply(balanceJson(kTip, 5, {}));
    open();
    auto *qr = findVisible<ui::QrCodeView>(QStringLiteral("addressQr"));
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(qr->size(), QSize(140, 140));
    const QImage shot = qr->grab().toImage();
    // Comparing whole lists also requires that exactly one code is found in the picture.
    EXPECT_EQ(decodeQr(shot), std::vector<std::string>{wallet.address()});
    // White margin, then the dark corner of the first finder pattern; the
    // smallest version at level L for a 43-character address is 3.
    const auto at = [&](int units) { return int(units * shot.devicePixelRatio()); };
    EXPECT_EQ(shot.pixelColor(at(4), at(4)), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(at(9), at(9)), QColor(Qt::black));
    // In byte mode at level L, version 2 holds 32 characters and version 3 holds 53, so 43
    // characters need version 3.
    EXPECT_EQ(qr->matrix()->version, 3);
    EXPECT_EQ(text("receiveAddress"), QString::fromStdString(wallet.address()));
    EXPECT_TRUE(findVisible<QLabel>(QStringLiteral("receiveAddress"))->textInteractionFlags()
                & Qt::TextSelectableByMouse);

    click(button("copyAddressButton"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(wallet.address()));
    ASSERT_NE(ui::NoticeHost::of(page), nullptr);
    EXPECT_EQ(ui::NoticeHost::of(page)->text(), QStringLiteral("Address copied"));
}

TEST_F(WalletPageTest, SendHandsOverTheReportAndRefreshesOnceItsPageHasClosed)
{
    // The send action refers to gate and fail by reference, while the page lives on until
    // TearDown. Each action started here must therefore finish before the test returns.
    Gate gate;
    bool fail = false;
    reply(balanceJson(kTip, 7, {minedCoin(1, 2 * kCoin, kTip, 150)}));
    open([&](const api::BalanceInfo &report) -> QCoro::Task<> {
        sentWith.push_back(report);
        co_await qCoro(&gate, &Gate::opened);
        if (fail)
            throw std::runtime_error("the send page could not be opened");
    });
    ASSERT_TRUE(waitUntil([&] { return idle() && button("sendButton")->isEnabled(); }));
    // The opening refresh has already been counted, so the checks below look at the difference
    // from here.
    const std::size_t before = net->requests(kBalancePath);

    // The first round ends normally and the second with an exception. Both must lead to one
    // refresh and leave the send button usable again.
    for (bool failing : {false, true}) {
        fail = failing;
        // Queued before the gate opens, because the refresh follows as soon as the action ends.
        reply(balanceJson(kTip, 7, {minedCoin(1, 2 * kCoin, kTip, 150)}));
        click(button("sendButton"));
        ASSERT_FALSE(sentWith.empty());
        EXPECT_EQ(sentWith.back().feerateSatVb, 7);
        // Disabled while the action runs, so a second click cannot open another send page.
        EXPECT_FALSE(button("sendButton")->isEnabled());
        spinFor(50ms);
        // No refresh while the page is open: the count is still before in the first round and
        // before + 1 in the second, the extra one being left from round one.
        EXPECT_EQ(net->requests(kBalancePath), before + (failing ? 1 : 0));
        gate.open();
        ASSERT_TRUE(waitUntil([&] { return net->requests(kBalancePath) == before + (failing ? 2 : 1) && idle(); }));
        EXPECT_TRUE(button("sendButton")->isEnabled());
    }
    spinFor(100ms);
    // One refresh for each round and no late extra one.
    EXPECT_EQ(net->requests(kBalancePath), before + 2);
}

// The page as the shell makes it: the saved server, and the send page above.
TEST_F(WalletPageTest, InTheShellSendOpensTheSendPageAndClosingItRefreshes)
{
    app::WindowChannel channel;
    ui::ShellParts parts;
    parts.settings = [this] {
        auto made = std::make_unique<FakeSettings>();
        // Points the shell's own client at the test server, so this test also covers the way from
        // the saved address to the request.
        made->values["miner.apiBase"] = net->server.baseUrl();
        return made;
    };
    parts.miner = [](const wallet::Wallet &, std::shared_ptr<app::SettingsStore>,
                     std::shared_ptr<mining::BlockHistory>) { return std::make_unique<FakeMiner>(); };
    // A handler, as this test does not fix how many refreshes the opening of the shell causes.
    net->server.setHandler(kBalancePath, [](const RecordedRequest &) {
        return ScriptedReply::json(200, balanceJson(kTip, 5, {minedCoin(1, 2 * kCoin, kTip, 150)}));
    });
    auto storage = std::make_unique<FakeStorage>();
    storage->stored = kTestPhrase;
    auto root = std::make_unique<app::TamselPcApp>(
        std::move(storage), [&](std::shared_ptr<const wallet::Wallet> w, app::WalletStorage &s,
                                std::function<void()> onWiped) {
            // parts is moved out here, so the builder can make just one shell.
            return new ui::Shell(std::move(w), s, std::move(onWiped), channel, std::move(parts));
        });
    root->resize(980, 640);
    root->show();
    settle(root.get());
    QAbstractButton *send = nullptr;
    // The button may not exist on the first tries, so the pointer is fetched again on each one and
    // kept from the try that succeeds.
    ASSERT_TRUE(waitUntil([&] { return (send = button("sendButton")) && send->isEnabled(); }));
    EXPECT_EQ(text("spendableAmount"), QStringLiteral("2 TMSL"));
    const std::size_t before = net->requests(kBalancePath);
    click(send);
    QWidget *sendPage = waitForVisible(QStringLiteral("sendPage"));
    ASSERT_NE(sendPage, nullptr);
    EXPECT_EQ(text("spendableLine"), QStringLiteral("Spendable: 2 TMSL"));
    click(findVisible<QAbstractButton>(QStringLiteral("backButton")));
    // Waits for the button as well as the request, because it can be found only when the shell is
    // visible again.
    ASSERT_TRUE(waitUntil([&] { return net->requests(kBalancePath) == before + 1 && button("sendButton"); }));
    EXPECT_EQ(findVisible(QStringLiteral("sendPage")), nullptr);
    // Ends the shell while channel and the server it talks to still exist.
    root.reset();
}

} // namespace

#include "wallet_page_test.moc"
