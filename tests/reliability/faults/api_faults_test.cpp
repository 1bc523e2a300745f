// The fault matrix of the API server's four requests. Every request meets every
// way a request can fail (no connection, a certificate nobody trusts, no answer
// in time, a busy server, the server's own error, a page that is not JSON, an
// array instead of an object) and every malformed field its reader refuses.
// Each time the user must see the exact sentence for it where that request
// shows up (the Wallet page's error line, the Send page's trouble detail, the
// solo engine's error), and what was good before must stay: the last balance
// report, the solo engine's last job, the signed payment.
#include "fakes.h"
#include "gui_test_util.h"
#include "page_fixtures.h"
#include "tcp_relay.h"
#include "work_fixture.h"

#include "api/client.h"
#include "api/errors.h"
#include "mining/engine.h"
#include "ui/selectable_text.h"
#include "ui/send.h"
#include "ui/shell.h"
#include "ui/wallet_page.h"

#include "run_task.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

using namespace tamsel;
using namespace tamsel::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const QString kWorkPath = QStringLiteral("/api/mobile/work");
const QString kSubmitPath = QStringLiteral("/api/mobile/submit");

// One TMSL in the smallest unit the JSON carries: the fixture's `2 * kCoin`, 200,000,000, must
// show as "2 TMSL" on the Wallet page.
constexpr std::int64_t kCoin = 100'000'000;
// The wallet assertion spells this height out as "Chain height 1000", so change both together.
constexpr std::int64_t kTip = 1000;
constexpr std::int64_t kGoodWorkHeight = 777;
// Long enough for a good answer on a busy machine, short enough to wait out.
constexpr auto kShortTimeout = 1000ms;
constexpr auto kPatience = 15s;
// As targets these are the two extremes of 64 hex digits: all f is met by every hash, so each
// attempt is a solution, and all 0 by practically none, so the worker hashes on without
// submitting.
const std::string kAnyHash(64, 'f');
const std::string kNoHash(64, '0');

// Expected for more than a broken connection: the tables also use it for replies that are valid
// JSON but have the wrong shape, such as an array where an object belongs.
const std::string kUnreachable = "Could not reach the server. Check the internet connection.";
const std::string kTooLong = "The server took too long to answer. Trying again shortly.";
const std::string kBusy = "The server is busy right now. Trying again shortly.";
const std::string kNotTamsel =
    "That server address does not answer like a Tamsel server. Check the API server setting.";

enum class Request { balance, work, submit, broadcast };

// The result becomes part of a GoogleTest parameter name, which may hold only letters, digits and
// underscores and must be unique, so a new request needs its own plain word here.
std::string requestName(Request request)
{
    switch (request) {
    case Request::balance: return "Balance";
    case Request::work: return "Work";
    case Request::submit: return "Submit";
    case Request::broadcast: return "Broadcast";
    }
    // Reached only by a value outside the enumerators; it keeps the function from running off its
    // end without a result.
    return "Unknown";
}

// Test names show the request's name, not its bytes.
void PrintTo(Request request, std::ostream *out)
{
    *out << requestName(request);
}

// How a fault reaches the client: an answer of the server, or a fault on the way to it.
enum class Route { answer, refused, untrusted, silent };

// One row of the matrix. The expected text is kept per screen because the screens word the same
// fault differently: for the 429 answer the Wallet page and the engine say the server is busy,
// while the Send page quotes the server's own "slow down".
struct Fault {
    // Appended to the request's name to form the test name, so it must be unique and made of
    // letters, digits or underscores.
    const char *name;
    Route route;
    // Read by `install` for Route::answer alone; the rows for the other routes leave it as `{}`.
    ScriptedReply reply; // the server's answer, for Route::answer
    std::string human;   // humanApiError, and so the solo engine's error
    std::string walletLine;
    std::string sendDetail; // the trouble detail line of the Send page
    bool refusedBroadcast;  // the Send page tells "the server did not accept" rather than "no usable answer"
};

// Built through the JSON helper for its status and body, then given an HTML content type, so both
// the body and its declared type say that this is not JSON.
ScriptedReply htmlPage()
{
    ScriptedReply page = ScriptedReply::json(503, "<html><body>Service Unavailable</body></html>");
    page.contentType = "text/html";
    return page;
}

// The static table is built once, on the first call, so references into it stay valid for the
// whole run. Its rows copy the sentence constants, which must therefore stay defined above it.
// `refusedBroadcast` is true for the three error statuses (429, 500, 503) and false where no
// answer came or, as with the 200 array, the answer was unusable.
const std::vector<Fault> &faults()
{
    static const std::vector<Fault> table = {
        {"RefusedConnection", Route::refused, {}, kUnreachable, kUnreachable, "Detail: " + kUnreachable, false},
        {"UntrustedCertificate", Route::untrusted, {}, kUnreachable, kUnreachable, "Detail: " + kUnreachable, false},
        {"NoAnswerInTime", Route::silent, {}, kTooLong, kTooLong, "Detail: " + kTooLong, false},
        {"TooManyRequests", Route::answer, ScriptedReply::json(429, R"({"error":"slow down"})"), kBusy, kBusy,
         "The server said: slow down", true},
        {"ServerErrorWithText", Route::answer, ScriptedReply::json(500, R"({"error":"database down"})"),
         "database down", "The server said: database down", "The server said: database down", true},
        {"UnavailableWithHtml", Route::answer, htmlPage(), kNotTamsel, kNotTamsel,
         "The server said: server sent a non-JSON reply", true},
        {"ArrayInsteadOfObject", Route::answer, ScriptedReply::json(200, R"([{"txid":"ab"}])"), kUnreachable,
         kUnreachable, "Detail: " + kUnreachable, false},
    };
    return table;
}

// One field of a good reply changed (or removed, without a value), and what the reader says to it.
struct Mutation {
    // Only printed through SCOPED_TRACE, so unlike a fault's name it may contain spaces and
    // commas.
    const char *name;
    // A JSON Pointer into the good reply: "/utxos/0/txid" is the `txid` of the first coin.
    std::string pointer;
    // No value removes the field, while a JSON null is a value and gets stored: the "txid missing"
    // and "txid null" rows differ in just this.
    std::optional<json> value;
    std::string human;
};

// Takes the reply by value, so the caller's good reply stays intact for the next row. To remove
// "/utxos/0/txid" it goes to the parent "/utxos/0" and erases the key "txid"; for "/height" the
// parent is the whole document. Removal erases by key, so the parent must be an object: a row
// cannot drop a list entry this way.
json mutated(json reply, const Mutation &mutation)
{
    const json::json_pointer at(mutation.pointer);
    if (mutation.value)
        reply[at] = *mutation.value;
    else
        reply[at.parent_pointer()].erase(at.back());
    return reply;
}

// `closeConnection` matters where the relay causes the fault. The relay counts connections, not
// requests, so the answer has to end its connection for the next request to arrive as a new one
// and meet the fault.
ScriptedReply answer(const json &body, bool closeConnection = false)
{
    ScriptedReply reply = ScriptedReply::json(200, body.dump());
    reply.closeConnection = closeConnection;
    return reply;
}

// Stands for a server that takes the request and sends nothing back; the client's own
// `kShortTimeout` has to end the wait.
ScriptedReply withheld()
{
    ScriptedReply reply;
    reply.withhold = true;
    return reply;
}

// The trusted test server behind a relay, and a stranger with a certificate nobody trusts.
class ApiFaultTest : public ::testing::Test {
protected:
    // The engine goes first and is stopped to the end, because its signals append to `snapshots`
    // and `found`. Both are declared after `engine` and so would be destroyed before it if this
    // were left to the destructor.
    void TearDown() override
    {
        if (engine) {
            run(engine->stop());
            engine->dispose();
            engine.reset();
        }
        // Deletes the page inside the window as its child, which also turns the matching QPointer
        // null.
        window.reset();
        closeAllWindows();
    }

    // Connection `from` and every later one to the server meet the fault; for a
    // fault in the answer, every answer for `path` after the queued ones is it.
    void install(const Fault &fault, int from, const QString &path)
    {
        // The two halves use different arguments. The answer and silent routes replace the handler
        // for `path` and ignore `from`, so good replies already queued are served first. The
        // refused and untrusted routes act on the relay from connection `from` on, whatever path
        // is asked for. Since a handler is replaced, a test must set its good one before calling
        // this.
        switch (fault.route) {
        case Route::answer: net.server.setHandler(path, [reply = fault.reply](const auto &) { return reply; }); break;
        case Route::silent: net.server.setHandler(path, [](const auto &) { return withheld(); }); break;
        case Route::refused: relay.refuseFrom(from); break;
        case Route::untrusted: relay.redirectFrom(from, stranger.port()); break;
        }
    }

    // The fault really was met on the way: nothing got through after it.
    void expectRouteTaken(const Fault &fault, int from)
    {
        // Refused connections are not counted, so with `from` 2 the count must still be 1, and
        // with `from` 1 it must be 0.
        if (fault.route == Route::refused) {
            EXPECT_EQ(relay.connections(), from - 1) << "a connection was accepted after the refusal";
        }
        if (fault.route == Route::untrusted) {
            // Here the connection itself is made and counted, but the TLS handshake must fail on
            // the stranger's certificate, so the stranger may not see a single HTTP request.
            EXPECT_GE(relay.connections(), from) << "nothing tried the stranger";
            EXPECT_TRUE(stranger.requests().empty()) << "a request passed an untrusted handshake";
        }
    }

    // Each call gives a new client that goes through the relay, not straight to the server, so
    // that relay faults can reach it. The coroutine reads `base` from the lambda's capture; QCoro
    // tasks start at once and nothing is awaited before that read, so the lambda is still alive.
    ui::WalletModel::ApiMaker maker()
    {
        const std::string base = relay.httpsUrl();
        return [base]() -> QCoro::Task<std::unique_ptr<api::ApiClient>> {
            co_return std::make_unique<api::ApiClient>(base, kShortTimeout);
        };
    }

    // ---- the Wallet page ------------------------------------------------------------
    static std::string goodBalance() { return balanceJson(kTip, 5, {minedCoin(1, 2 * kCoin, kTip, 150)}); }

    // Brings the page to a known good state before a fault arrives. The first good balance must
    // already be queued or handled when this is called, because it waits for a report.
    void openWalletPage()
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        // The layout hands the page to the window, which owns it from then on; `walletPage` only
        // observes it.
        walletPage = new ui::WalletPage(QString::fromStdString(wallet->address()), maker(), history,
                                        [](const api::BalanceInfo &) -> QCoro::Task<> { co_return; });
        walletPage->setRefreshSignal(&refreshSignal);
        layout->addWidget(walletPage);
        window->resize(900, 900);
        window->show();
        settle(window.get());
        // Being idle is not enough, since a load that failed is idle too; the report proves that
        // the first answer was read.
        ASSERT_TRUE(waitUntil([&] { return walletIdle() && walletPage->model()->report(); }, 10000));
    }
    bool walletIdle() const { return walletPage && !walletPage->model()->loading(); }
    // Refreshes through the signal given to the page rather than by calling the model. The wait
    // relies on the model being marked as loading by the time the emit returns; a later start
    // would let the idle check pass on the old state.
    void refreshWalletPage()
    {
        emit refreshSignal.fired();
        ASSERT_TRUE(waitUntil([&] { return walletIdle(); }, 10000));
    }
    // The error line as shown, and the last good report still on screen and usable.
    void expectWalletLineAndReportKept(const std::string &line)
    {
        // The amounts come from `goodBalance`: one coin of 200,000,000 at tip 1000. A failed
        // refresh that cleared or replaced the report would change these labels, the model's sum
        // or the Send button.
        EXPECT_EQ(labelText("walletError"), QString::fromStdString(line));
        EXPECT_EQ(labelText("spendableAmount"), QStringLiteral("2 TMSL"));
        EXPECT_EQ(labelText("chainHeight"), QStringLiteral("Chain height 1000"));
        ASSERT_TRUE(walletPage->model()->report());
        EXPECT_EQ(walletPage->model()->report()->spendableSat(), 2 * kCoin);
        auto *send = findVisible<QAbstractButton>(QStringLiteral("sendButton"));
        ASSERT_NE(send, nullptr);
        EXPECT_TRUE(send->isEnabled());
    }

    // ---- the solo engine -------------------------------------------------------------
    static api::WorkUnit goodWork(const std::string &target)
    {
        // Callers choose the behaviour through `target`: `kNoHash` for a job that keeps hashing,
        // `kAnyHash` for one that submits at once. The refresh value of 5 travels in the JSON and
        // is scaled by `refreshSecond` in `timing`.
        WorkParts parts;
        parts.workId = "good";
        parts.coinbase.height = kGoodWorkHeight;
        parts.targetHex = target;
        api::WorkUnit work = makeWork(parts);
        work.refreshSec = 5;
        return work;
    }
    // Cuts the retry and refetch gaps to milliseconds, so that tests which need dozens of fetches
    // in a row, such as two for each of the 23 malformed work rows, fit within their waits.
    static mining::EngineTiming timing()
    {
        mining::EngineTiming t;
        t.helloTimeout = 10s;
        t.fetchGap = 20ms;
        t.statsInterval = 50ms;
        t.refusedRetry = 20ms;
        t.failedFetchRetry = 20ms;
        t.afterSubmit = 20ms;
        t.refreshSecond = 10ms; // refresh_sec 5 refetches after 50 ms
        t.apiTimeout = kShortTimeout;
        return t;
    }
    void startEngine()
    {
        engine = std::make_unique<mining::MiningEngine>(testWalletAddress(), relay.httpsUrl(), std::string(TAMSEL_FAULTS_HASH_LIBRARY), 1,
                                                        1.0, timing());
        // Both signals are connected before the engine starts, so that no early snapshot or block
        // is missed; `expectEveryRejectionSaid` needs the complete series.
        QObject::connect(engine.get(), &mining::MiningEngine::stats,
                         [this](const mining::MiningStats &s) { snapshots.push_back(s); });
        QObject::connect(engine.get(), &mining::MiningEngine::blocks,
                         [this](const mining::FoundBlock &b) { found.push_back(b); });
        run(engine->start());
        ASSERT_EQ(engine->state(), mining::EngineState::running) << engine->error().value_or("");
    }
    // Gives default stats until the first snapshot arrives, so the polling helpers can call it at
    // any moment.
    mining::MiningStats latest() const { return snapshots.empty() ? mining::MiningStats{} : snapshots.back(); }
    // Looks at the newest snapshot only, so the error has to stay published long enough for a poll
    // to see it. An absent error equals no sentence, not even an empty one.
    void waitForEngineError(const std::string &error)
    {
        EXPECT_TRUE(waitUntil([&] { return latest().error == error; }, 10000))
            << "the engine says: " << latest().error.value_or("nothing");
    }
    // The engine goes on with the job it had: running, at the same height, its worker still hashing.
    void expectLastJobKept()
    {
        // An unchanged height alone could come from a stalled worker, so the hash count is sampled
        // and must then rise. The zero submissions hold only for jobs with the `kNoHash` target.
        EXPECT_EQ(engine->state(), mining::EngineState::running);
        EXPECT_EQ(latest().height, kGoodWorkHeight);
        const std::uint64_t hashes = latest().hashes;
        EXPECT_TRUE(waitUntil([&] { return latest().hashes > hashes; }, 10000)) << "the worker stopped hashing";
        EXPECT_EQ(net.requests(kSubmitPath), 0u);
    }
    // Every rejection the engine counted was published with this sentence; nothing was accepted.
    void expectEveryRejectionSaid(const std::string &error)
    {
        // Walks the snapshots in order and checks the sentence only where the counter rises,
        // because a later snapshot may carry another error or none. For counts 0, 1, 1, 2 the
        // second and fourth are checked. A rise of two between snapshots is covered by one check.
        std::int64_t rejected = 0;
        for (const mining::MiningStats &s : snapshots) {
            if (s.rejected > rejected) {
                EXPECT_EQ(s.error, error) << "rejection " << s.rejected;
            }
            rejected = s.rejected;
            EXPECT_EQ(s.accepted, 0);
        }
        EXPECT_TRUE(found.empty());
        EXPECT_EQ(engine->state(), mining::EngineState::running);
    }

    // ---- the Send page ---------------------------------------------------------------
    void openSendPageAtReview()
    {
        // The balance is built by hand instead of fetched, so no connection is used before the
        // broadcast; that is why the broadcast case installs its fault from connection 1. The
        // single coin of 10 TMSL covers the payment of 1 and its fee.
        api::BalanceInfo balance;
        balance.height = 300;
        balance.feerateSatVb = 2;
        api::Utxo coin;
        coin.txid = txidOf(1);
        coin.valueSat = 10 * kCoin;
        coin.height = 100;
        coin.confirmations = 200;
        balance.utxos = {coin};
        // Keeps the reported total equal to the one computed from the coins, so that the page gets
        // a balance that agrees with itself.
        balance.reportedSat = balance.confirmedSat();
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        sendPage = new ui::SendPage(wallet, balance, maker());
        layout->addWidget(sendPage);
        window->resize(900, 800);
        window->show();
        settle(window.get());
        auto *to = findVisible<QLineEdit>(QStringLiteral("recipientField"));
        auto *amount = findVisible<QLineEdit>(QStringLiteral("amountField"));
        ASSERT_TRUE(to && amount);
        QTest::keyClicks(to, QString::fromStdString(wallet->address()));
        QTest::keyClicks(amount, QStringLiteral("1"));
        click(findVisible<QAbstractButton>(QStringLiteral("reviewButton")));
        ASSERT_TRUE(sendPage->model()->plan());
        // Saved before anything is sent: these are the reference for every later check that a
        // failed broadcast did not build or sign another payment.
        signedHex = sendPage->model()->plan()->hex;
        signedTxid = sendPage->model()->plan()->txid;
    }
    // Confirm (or "Try again") and wait for the unresolved view.
    void broadcastAndWait(const char *button)
    {
        // On "Try again" the unresolved view may still be on screen from the attempt before, so
        // its presence proves nothing by itself; the wait also needs the broadcast to have ended.
        click(findVisible<QAbstractButton>(QString::fromLatin1(button)));
        ASSERT_TRUE(waitUntil([&] {
            return findVisible(QStringLiteral("unresolvedView")) && !sendPage->model()->broadcasting();
        }, 10000)) << "no unresolved view";
    }
    // The trouble shown, and the very same signed payment kept for "Try again".
    void expectTroubleAndPaymentKept(const std::string &detail, bool refused)
    {
        EXPECT_EQ(labelText("troubleDetail"), QString::fromStdString(detail));
        // Compares two truth values, so passing false accepts any trouble other than `refused`.
        EXPECT_EQ(sendPage->model()->trouble() == ui::detail::send::Trouble::refused, refused);
        ASSERT_TRUE(sendPage->model()->plan());
        EXPECT_EQ(sendPage->model()->plan()->hex, signedHex);
        auto *txid = findVisible<ui::SelectableText>(QStringLiteral("txidText"));
        ASSERT_NE(txid, nullptr);
        EXPECT_EQ(txid->text(), QString::fromStdString(signedTxid));
        auto *again = findVisible<QAbstractButton>(QStringLiteral("tryAgainButton"));
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(again->isEnabled());
        // Covers every broadcast the server has received so far in the test, retries included.
        // When the fault stopped the request on its way the list is empty and the loop checks
        // nothing.
        for (const auto &request : net.server.requestsFor(kBroadcastPath))
            EXPECT_EQ(json::parse(request.body.toStdString()).at("tx_hex"), signedHex);
    }

    // A label that is absent or hidden gives a marker text, so the comparison fails with a
    // readable message instead of a null access.
    static QString labelText(const char *name)
    {
        auto *label = findVisible<QLabel>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("(not shown)");
    }

    // The order of these members matters: the stranger is built from its certificates, the relay
    // from the server's port, and the history from the settings. Each must stay below what it
    // uses.
    TrustedServer net;
    TestCertificates strangers{"Stranger"};
    HttpsTestServer stranger{strangers};
    TcpRelay relay{net.server.port()};

    FakeSettings settings;
    std::shared_ptr<mining::BlockHistory> history = std::make_shared<mining::BlockHistory>(settings);
    std::shared_ptr<const wallet::Wallet> wallet =
        std::make_shared<const wallet::Wallet>(wallet::Wallet::fromMnemonic(kTestPhrase));
    ui::RefreshSignal refreshSignal;
    std::unique_ptr<QWidget> window;
    QPointer<ui::WalletPage> walletPage;
    QPointer<ui::SendPage> sendPage;
    std::string signedHex;
    std::string signedTxid;

    std::unique_ptr<mining::MiningEngine> engine;
    // Every snapshot is kept, not just the newest, because a sentence published with a rejection
    // may be replaced before a test looks.
    std::vector<mining::MiningStats> snapshots;
    std::vector<mining::FoundBlock> found;
};

// ---- every request × every fault on the way or in the answer ---------------------------

class RequestFaultTest : public ApiFaultTest,
                         public ::testing::WithParamInterface<std::tuple<Request, std::size_t>> {};

// Each case first reaches a good state, then lets the fault in and checks both the sentence and
// what survived. The good state of the first three requests uses up connection 1, so their faults
// start at 2; the broadcast has no earlier traffic and starts at 1.
TEST_P(RequestFaultTest, ShowsItsSentenceAndKeepsTheLastGoodState)
{
    const auto [request, index] = GetParam();
    const Fault &fault = faults().at(index);
    switch (request) {
    case Request::balance:
        // The first refresh is answered; the second meets the fault.
        net.server.enqueue(kBalancePath, ScriptedReply::json(200, goodBalance()));
        // With a relay fault this good handler stays in place, so an error line can only come from
        // the route. With an answer fault `install` replaces it, and the queued reply above still
        // serves the first refresh.
        net.server.setHandler(kBalancePath, [](const auto &) { return ScriptedReply::json(200, goodBalance()); });
        install(fault, 2, kBalancePath);
        openWalletPage();
        refreshWalletPage();
        expectWalletLineAndReportKept(fault.walletLine);
        expectRouteTaken(fault, 2);
        break;
    case Request::work: {
        // The first work unit is good (and nothing meets its target); every later fetch meets the fault.
        const json good = workJson(goodWork(kNoHash));
        // Closing after each answer makes the second fetch open connection 2, where the relay
        // faults begin.
        net.server.setHandler(kWorkPath, [good](const auto &) { return answer(good, true); });
        net.server.enqueue(kWorkPath, answer(good, true));
        install(fault, 2, kWorkPath);
        startEngine();
        waitForEngineError(fault.human);
        expectLastJobKept();
        expectRouteTaken(fault, 2);
        break;
    }
    case Request::submit: {
        // Good work that any nonce solves; its submission meets the fault.
        const json good = workJson(goodWork(kAnyHash));
        // Work stays good here, and its connection closes after the answer, so the submission has
        // to open connection 2. A submission that cannot reach the server at all still counts as
        // rejected, which is what the wait below relies on.
        net.server.setHandler(kWorkPath, [good](const auto &) { return answer(good, true); });
        install(fault, 2, kSubmitPath);
        startEngine();
        ASSERT_TRUE(waitUntil([&] { return latest().rejected >= 1; }, 10000)) << "no submission failed";
        expectEveryRejectionSaid(fault.human);
        expectRouteTaken(fault, 2);
        break;
    }
    case Request::broadcast:
        // Must come before the confirm click, since the very first connection is the one to fail.
        install(fault, 1, kBroadcastPath);
        openSendPageAtReview();
        broadcastAndWait("confirmButton");
        expectTroubleAndPaymentKept(fault.sendDetail, fault.refusedBroadcast);
        expectRouteTaken(fault, 1);
        break;
    }
}

// Four requests times seven faults give 28 tests with names such as "Submit_NoAnswerInTime". The
// range follows the table's size, so a new fault row is run against every request without a change
// here.
INSTANTIATE_TEST_SUITE_P(
    Matrix, RequestFaultTest,
    ::testing::Combine(::testing::Values(Request::balance, Request::work, Request::submit, Request::broadcast),
                       ::testing::Range<std::size_t>(0, faults().size())),
    [](const ::testing::TestParamInfo<RequestFaultTest::ParamType> &info) {
        return requestName(std::get<0>(info.param)) + "_" + faults().at(std::get<1>(info.param)).name;
    });

// ---- every malformed field of each reader ---------------------------------------------

const std::string kMalformedBalance = "server sent a malformed balance";
const std::string kMalformedCoinId = "server sent a malformed coin id";
const std::string kMalformedCoins = "server sent a malformed coin list";

// Cuts the single coin out of a complete balance reply, so its fields match what the fixture
// writes and only the value is chosen by the caller.
json coinWorth(int n, std::int64_t valueSat)
{
    return json::parse(balanceJson(kTip, 5, {minedCoin(n, valueSat, kTip, 150)})).at("utxos").at(0);
}

const std::vector<Mutation> &balanceMutations()
{
    // Some rows also fix the order of checks. The oversized list holds plain zeros, yet must give
    // the balance sentence and not the one for a coin that is no object, so the count is refused
    // before the entries are read. The two coins of the sum row are each within the limit; with
    // integer halves they add up to `kMaxReportedSat + 1` when that limit is even.
    static const std::vector<Mutation> table = {
        {"height missing", "/height", std::nullopt, kMalformedBalance},
        {"height below 0", "/height", -1, kMalformedBalance},
        {"height as text", "/height", "1000", kMalformedBalance},
        {"fee rate not whole", "/feerate_sat_vb", 1.5, kMalformedBalance},
        {"fee rate a truth value", "/feerate_sat_vb", true, kMalformedBalance},
        {"total missing", "/confirmed_sat", std::nullopt, kMalformedBalance},
        {"total as text", "/confirmed_sat", "200000000", kMalformedBalance},
        {"coins missing", "/utxos", std::nullopt, kMalformedBalance},
        {"coins not a list", "/utxos", json::object(), kMalformedBalance},
        {"100,001 coins", "/utxos", json(std::vector<int>(api::kMaxUtxos + 1, 0)), kMalformedBalance},
        {"coins summing above the limit", "/utxos",
         json::array({coinWorth(1, api::kMaxReportedSat / 2 + 1), coinWorth(2, api::kMaxReportedSat / 2)}),
         kMalformedBalance},
        {"a coin that is not an object", "/utxos/0", 7, kUnreachable},
        {"coin id missing", "/utxos/0/txid", std::nullopt, kMalformedCoinId},
        {"coin id of 63 digits", "/utxos/0/txid", std::string(63, 'a'), kMalformedCoinId},
        {"coin id not hex", "/utxos/0/txid", std::string(63, 'a') + "g", kMalformedCoinId},
        {"output index below 0", "/utxos/0/vout", -1, kMalformedCoins},
        {"output index missing", "/utxos/0/vout", std::nullopt, kMalformedCoins},
        {"value below 0", "/utxos/0/value_sat", -1, kMalformedCoins},
        {"value above the limit", "/utxos/0/value_sat", api::kMaxReportedSat + 1, kMalformedCoins},
        {"value as text", "/utxos/0/value_sat", "200000000", kMalformedCoins},
        {"coin height below 0", "/utxos/0/height", -1, kMalformedCoins},
        {"confirmations below 0", "/utxos/0/confirmations", -1, kMalformedCoins},
        {"confirmations not whole", "/utxos/0/confirmations", 1.5, kMalformedCoins},
        {"coinbase flag as text", "/utxos/0/coinbase", "yes", kMalformedCoins},
        {"block time 0", "/utxos/0/blocktime", 0, kMalformedCoins},
        {"block time as text", "/utxos/0/blocktime", "1700000000", kMalformedCoins},
    };
    return table;
}

const std::vector<Mutation> &workMutations()
{
    // Each value is wrong in one respect, so the sentence shows which check refused it. A header
    // of 158 digits is 79 bytes, one short of a block header's 80; 2,002 coinbase digits are an
    // even count, so size is the fault and not oddness; the 65 branch entries are each well
    // formed. A height of "777" has the wrong type, while -1 is a whole number outside the range,
    // and the two get different sentences.
    static const std::vector<Mutation> table = {
        {"header missing", "/header_hex", std::nullopt, "server sent no header_hex"},
        {"header empty", "/header_hex", "", "server sent no header_hex"},
        {"target missing", "/target_hex", std::nullopt, "server sent no target_hex"},
        {"header of 158 digits", "/header_hex", std::string(158, '0'), "server sent a malformed block header"},
        {"target not hex", "/target_hex", std::string(63, 'f') + "x", "server sent a malformed target"},
        {"coinbase missing", "/coinbase_hex", std::nullopt, "server sent no coinbase_hex"},
        {"coinbase of odd length", "/coinbase_hex", "abc", "server sent a malformed coinbase"},
        {"coinbase of 2,002 digits", "/coinbase_hex", std::string(2002, '0'), "server sent a malformed coinbase"},
        {"coinbase not hex", "/coinbase_hex", "zz", "server sent a malformed coinbase"},
        {"merkle branch missing", "/merkle_branch", std::nullopt, "server sent no payout proof (needs API v2)"},
        {"merkle branch not a list", "/merkle_branch", "00", "server sent no payout proof (needs API v2)"},
        {"merkle branch of 65 entries", "/merkle_branch", json(std::vector<std::string>(65, std::string(64, '0'))),
         "server sent no payout proof (needs API v2)"},
        {"merkle entry not hex", "/merkle_branch/0", std::string(64, 'z'), "server sent a malformed merkle branch"},
        {"merkle entry a number", "/merkle_branch/0", 1, "server sent a malformed merkle branch"},
        {"previous block missing", "/prev_hash", std::nullopt, "server sent no prev_hash"},
        {"previous block of 63 digits", "/prev_hash", std::string(63, 'a'),
         "server sent a malformed previous block hash"},
        {"height as text", "/height", "777", "server sent a bad height"},
        {"reward not whole", "/reward_sat", 1.5, "server sent a bad reward_sat"},
        {"refresh as text", "/refresh_sec", "30", "server sent a bad refresh_sec"},
        {"height below 0", "/height", -1, "server sent an impossible height or reward"},
        {"reward of 0", "/reward_sat", 0, "server sent an impossible height or reward"},
        {"work id empty", "/work_id", "", "server sent no work_id"},
        {"work id missing", "/work_id", std::nullopt, "server sent no work_id"},
    };
    return table;
}

const std::vector<Mutation> &submitMutations()
{
    // These rows all expect the general sentence: the client does not name the field for this
    // request. A missing `reason` is not listed, and a null one is part of the good reply.
    static const std::vector<Mutation> table = {
        {"accepted missing", "/accepted", std::nullopt, kUnreachable},
        {"accepted as text", "/accepted", "yes", kUnreachable},
        {"height missing", "/height", std::nullopt, kUnreachable},
        {"height not whole", "/height", 1.5, kUnreachable},
        {"block hash missing", "/block_hash", std::nullopt, kUnreachable},
        {"block hash a number", "/block_hash", 5, kUnreachable},
        {"reason a number", "/reason", 7, kUnreachable},
    };
    return table;
}

const std::vector<Mutation> &broadcastMutations()
{
    // The same general sentence applies here. Null and missing are separate rows because a reader
    // can treat a key without a usable value differently from no key.
    static const std::vector<Mutation> table = {
        {"txid missing", "/txid", std::nullopt, kUnreachable},
        {"txid a number", "/txid", 12, kUnreachable},
        {"txid null", "/txid", nullptr, kUnreachable},
        {"txid a list", "/txid", json::array({"ab"}), kUnreachable},
    };
    return table;
}

// One page lives through all rows, so the report checked after the last row is still the one from
// the first answer. A row that was wrongly accepted would replace it and also break the rows after
// it.
TEST_F(ApiFaultTest, EveryMalformedBalanceFieldShowsTheReadersSentenceAndKeepsTheReport)
{
    net.server.enqueue(kBalancePath, ScriptedReply::json(200, goodBalance()));
    openWalletPage();
    for (const Mutation &row : balanceMutations()) {
        SCOPED_TRACE(row.name);
        const json reply = mutated(json::parse(goodBalance()), row);
        // Set before the refresh, and holding its own copy of the reply, so that the handler does
        // not depend on the loop variable.
        net.server.setHandler(kBalancePath, [reply](const auto &) { return answer(reply); });
        refreshWalletPage();
        // A reader's refusal reaches the user unchanged, quoted; a reply of the wrong shape does not.
        expectWalletLineAndReportKept(row.human == kUnreachable ? row.human : "The server said: " + row.human);
    }
}

// The engine must stay running through at least two bad replies for each of 23 rows, so malformed
// replies in a row do not fail it, unlike work that pays someone else.
TEST_F(ApiFaultTest, EveryMalformedWorkFieldIsTheEnginesErrorAndTheLastJobStays)
{
    const json good = workJson(goodWork(kNoHash));
    net.server.enqueue(kWorkPath, answer(good));
    net.server.setHandler(kWorkPath, [good](const auto &) { return answer(good); });
    startEngine();
    // The good job has to be in place before the replies are changed, or there would be no last
    // job to keep.
    ASSERT_TRUE(waitUntil([&] { return latest().height == kGoodWorkHeight; }, 10000));
    for (const Mutation &row : workMutations()) {
        SCOPED_TRACE(row.name);
        const json reply = mutated(good, row);
        net.server.setHandler(kWorkPath, [reply](const auto &) { return answer(reply); });
        // The second fetch after the change surely read the new reply.
        const std::size_t fetched = net.requests(kWorkPath);
        // Neighbouring rows can share a sentence, as "header missing" and "header empty" do, so
        // waiting for the error alone could pass on the row before.
        ASSERT_TRUE(net.server.waitForRequests(kWorkPath, fetched + 2, kPatience));
        waitForEngineError(row.human);
        EXPECT_EQ(engine->state(), mining::EngineState::running);
        EXPECT_EQ(latest().height, kGoodWorkHeight);
    }
    expectLastJobKept();
}

TEST_F(ApiFaultTest, RefusedWorkNeverReachesTheWorkerWhichKeepsItsLastJob)
{
    const json good = workJson(goodWork(kNoHash));
    WorkParts foreign;
    foreign.workId = "foreign";
    // One above the good height, 778 against 777, so the published height would reveal it if the
    // engine took this job.
    foreign.coinbase.height = kGoodWorkHeight + 1;
    // The whole reward goes to another script while the reply stays well formed, so it passes the
    // reader and is stopped by the engine's payout check.
    foreign.coinbase.outputs = {{foreign.rewardSat, otherScript()}};
    const json refused = workJson(makeWork(foreign));
    net.server.enqueue(kWorkPath, answer(good));
    net.server.setHandler(kWorkPath, [refused](const auto &) { return answer(refused); });
    startEngine();
    waitForEngineError("refused work from the server: coinbase does not pay this wallet");
    EXPECT_EQ(engine->state(), mining::EngineState::running);
    EXPECT_EQ(latest().height, kGoodWorkHeight);
    // The third refusal in a row fails the engine; its worker still holds the good job, never the refused one.
    waitForEngineError("the server is not paying this wallet: coinbase does not pay this wallet");
    EXPECT_EQ(engine->state(), mining::EngineState::failed);
    EXPECT_EQ(latest().height, kGoodWorkHeight);
    // One good fetch and three refused ones; a failed engine may not go on fetching.
    EXPECT_EQ(net.requests(kWorkPath), 4u);
    EXPECT_EQ(net.requests(kSubmitPath), 0u);
}

// The engine runs on through all rows while only the submit handler changes. Five of the seven
// replies still say `accepted` true, yet an unreadable reply may not count as accepted or add a
// found block.
TEST_F(ApiFaultTest, EveryMalformedSubmitReplyCountsAsRejectedWithTheSentence)
{
    const json good = workJson(goodWork(kAnyHash));
    net.server.setHandler(kWorkPath, [good](const auto &) { return answer(good); });
    const json accepted = {{"accepted", true}, {"height", 1}, {"block_hash", "00"}, {"reason", nullptr}};
    bool started = false;
    for (const Mutation &row : submitMutations()) {
        SCOPED_TRACE(row.name);
        const json reply = mutated(accepted, row);
        net.server.setHandler(kSubmitPath, [reply](const auto &) { return answer(reply); });
        // Started only once the first malformed reply is installed: any hash meets this target, so
        // the first submission can follow right after the start.
        if (!started) {
            startEngine();
            started = true;
        }
        const std::size_t submitted = net.requests(kSubmitPath);
        ASSERT_TRUE(net.server.waitForRequests(kSubmitPath, submitted + 2, kPatience));
    }
    // The server sees a request before the engine has handled its reply, so the count is awaited
    // separately. Seven rows with at least two submissions each make 14 rejections.
    ASSERT_TRUE(waitUntil([&] { return latest().rejected >= static_cast<std::int64_t>(2 * submitMutations().size()); },
                          10000));
    expectEveryRejectionSaid(kUnreachable);
}

TEST_F(ApiFaultTest, EveryMalformedBroadcastReplyLeavesThePaymentUnresolvedAndUnchanged)
{
    openSendPageAtReview();
    // The first row confirms the payment and the other three press "Try again" on the view left by
    // the row before, so all four sends must carry the same signed bytes.
    const char *button = "confirmButton";
    for (const Mutation &row : broadcastMutations()) {
        SCOPED_TRACE(row.name);
        const json reply = mutated(json{{"txid", "ab"}}, row);
        net.server.setHandler(kBroadcastPath, [reply](const auto &) { return answer(reply); });
        broadcastAndWait(button);
        // Not a refusal: a 200 answer without a readable id does not tell whether the payment was
        // taken, so the page must keep it open.
        expectTroubleAndPaymentKept("Detail: " + row.human, false);
        button = "tryAgainButton";
    }
}

} // namespace
