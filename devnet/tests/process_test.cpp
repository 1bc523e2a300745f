// The devnet as a real process: what it announces, its certificate, restarts,
// bad input, the control endpoint and injected HTTP faults.
#include "support/chain_fixture.h"
#include "support/devnet_process.h"
#include "support/https_probe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

namespace tamsel::devnet {
namespace {

using namespace testing;
using ::testing::HasSubstr;

class DevnetProcessTest : public ::testing::Test {
protected:
    // Only the folder is shared. Each test starts its own process, since some need two in turn or
    // other flags, and a folder that outlives them is what makes the restart test possible.
    QTemporaryDir data;

    static QUrl apiUrl(const DevnetProcess &devnet, const QString &path, const QString &query = {})
    {
        QUrl url = devnet.api();
        url.setPath(path);
        // With no query given the URL gets none, which the cases that leave out the address rely
        // on.
        if (!query.isEmpty())
            url.setQuery(query);
        return url;
    }
};

TEST_F(DevnetProcessTest, AnnouncesWhereItListensWithACertificateToTrust)
{
    DevnetProcess devnet(data.path());
    const auto &line = devnet.announcement();
    EXPECT_THAT(line.at("api").get<std::string>(), ::testing::StartsWith("https://127.0.0.1:"));
    EXPECT_THAT(line.at("pool").get<std::string>(), ::testing::StartsWith("127.0.0.1:"));
    // The control address is a path on the API's own server, so the same certificate and probe
    // serve both.
    EXPECT_EQ(line.at("control").get<std::string>(), line.at("api").get<std::string>() + "/devnet");
    EXPECT_EQ(line.at("height"), 0);
    // Compared for equality, so any group or world access to the private key fails. Qt reports the
    // rights of the owner and those of the current user separately, and both apply here.
    EXPECT_EQ(QFile::permissions(data.filePath("devnet-key.pem")),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // The certificate verifies for 127.0.0.1 once trusted; no check is turned off.
    HttpsProbe probe(devnet.caFile());
    const HttpResult mined = probe.post(controlUrl(devnet.control(), "/mine"), nlohmann::json{{"blocks", 3}});
    ASSERT_EQ(mined.status, 200) << mined.networkError.toStdString();
    EXPECT_EQ(mined.json().at("height"), 3);
    // The mining request named no address, so the rewards go to the devnet's own sink address:
    // three blocks give three coins of one subsidy each.
    const HttpResult balance =
        probe.get(apiUrl(devnet, "/api/mobile/balance", "address=" + QString::fromStdString(devnet.sinkAddress())));
    ASSERT_EQ(balance.status, 200);
    EXPECT_EQ(balance.json().at("utxos").size(), 3u);
    EXPECT_EQ(balance.json().at("confirmed_sat"), 3 * kBlockSubsidySat);

    HttpsProbe untrusting("/nonexistent.pem");
    // Status 0 means that no HTTP answer came back. This request has no address and would have
    // been answered with 400 had the connection been made, so the failure has to lie in the
    // certificate check.
    EXPECT_EQ(untrusting.get(apiUrl(devnet, "/api/mobile/balance")).status, 0);
}

TEST_F(DevnetProcessTest, KeepsItsChainAndCertificateAcrossRestarts)
{
    // Kept outside the inner block, so these values outlive the first process, which is gone
    // before the second one opens the same folder.
    QByteArray certificate;
    nlohmann::json before;
    {
        DevnetProcess devnet(data.path());
        HttpsProbe probe(devnet.caFile());
        ASSERT_EQ(probe.post(controlUrl(devnet.control(), "/mine"), nlohmann::json{{"blocks", 4}}).status, 200);
        before = probe.get(controlUrl(devnet.control(), "/state")).json();
        QFile file(devnet.caFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        certificate = file.readAll();
        // An interrupt must end in a normal exit with code 0, which shows that the process handles
        // the signal instead of being killed by it.
        EXPECT_EQ(devnet.stop(SIGINT), 0);
    }
    DevnetProcess again(data.path());
    EXPECT_EQ(again.announcement().at("height"), 4);
    HttpsProbe probe(again.caFile());
    // The tip's hash is compared as well as the height, since a newly mined chain could also be
    // four blocks long.
    EXPECT_EQ(probe.get(controlUrl(again.control(), "/state")).json().at("tip"), before.at("tip"));
    QFile file(again.caFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Byte for byte the same, so clients that already trust the certificate still accept the
    // devnet after a restart.
    EXPECT_EQ(file.readAll(), certificate);
    EXPECT_EQ(again.stop(), 0);
}

TEST_F(DevnetProcessTest, RefusesASecondDevnetOnTheSameData)
{
    DevnetProcess devnet(data.path());
    // Port 0 lets the system pick free ports, so the two cannot clash there. The shared data
    // folder is the only reason left to refuse.
    const Finished second = runDevnet({"--test", "--api-port", "0", "--pool-port", "0", "--data", data.path()});
    EXPECT_NE(second.exitCode, 0);
    EXPECT_THAT(second.err.toStdString(), HasSubstr("Another tamsel-devnet is using the data folder"));
}

TEST_F(DevnetProcessTest, BadRequestsGetJsonErrorsAndNeverStopIt)
{
    DevnetProcess devnet(data.path());
    HttpsProbe probe(devnet.caFile());
    const QUrl submit = apiUrl(devnet, "/api/mobile/submit");
    const QUrl broadcast = apiUrl(devnet, "/api/mobile/broadcast");

    struct Case {
        const char *name;
        // Sending is put off until the loop reaches the case, so each answer is checked before the
        // next bad request goes out.
        std::function<HttpResult()> send;
        int status;
        // Only a part of the message is given, so its wording can change around the part that
        // names the problem.
        const char *error;
    };
    // Grouped by what is wrong: the JSON, the transaction, the nonce, the size, the address, the
    // route. 4294967296 is 2 to the power 32, one more than a 32-bit nonce can hold. The 300 KiB
    // body is too large but still gets a proper 413 answer.
    const Case cases[] = {
        {"not JSON", [&] { return probe.post(broadcast, QByteArray("{\"tx_hex\":")); }, 400, "not valid JSON"},
        {"not an object", [&] { return probe.post(broadcast, QByteArray("[1,2]")); }, 400, "JSON object"},
        {"odd hex", [&] { return probe.post(broadcast, nlohmann::json{{"tx_hex", "abc"}}); }, 400, "hex"},
        {"not hex", [&] { return probe.post(broadcast, nlohmann::json{{"tx_hex", "zz00"}}); }, 400, "hex"},
        {"not a transaction", [&] { return probe.post(broadcast, nlohmann::json{{"tx_hex", "0200000001"}}); }, 400,
         "cannot be read"},
        {"tx_hex a number", [&] { return probe.post(broadcast, nlohmann::json{{"tx_hex", 5}}); }, 400, "tx_hex"},
        {"nonce as text", [&] { return probe.post(submit, nlohmann::json{{"work_id", "x"}, {"nonce", "1"}}); }, 400,
         "nonce"},
        {"nonce too large",
         [&] { return probe.post(submit, nlohmann::json{{"work_id", "x"}, {"nonce", 4294967296LL}}); }, 400, "nonce"},
        {"nonce negative", [&] { return probe.post(submit, nlohmann::json{{"work_id", "x"}, {"nonce", -1}}); }, 400,
         "nonce"},
        {"body too large", [&] { return probe.post(broadcast, QByteArray(300 * 1024, 'x')); }, 413, "larger"},
        {"no address", [&] { return probe.get(apiUrl(devnet, "/api/mobile/balance")); }, 400, "address"},
        {"bad address", [&] { return probe.get(apiUrl(devnet, "/api/mobile/work", "address=bc1qxyz")); }, 400,
         "not a valid snk1 address"},
        {"unknown route", [&] { return probe.get(apiUrl(devnet, "/api/mobile/nothing")); }, 404, "no endpoint"},
        {"wrong method", [&] { return probe.get(submit); }, 405, "POST requests only"},
    };
    for (const Case &c : cases) {
        const HttpResult result = c.send();
        EXPECT_EQ(result.status, c.status) << c.name;
        // Must hold before the next line parses the body as JSON; an answer of another type ends
        // the test here with the name of its case.
        ASSERT_EQ(result.contentType, "application/json") << c.name;
        EXPECT_THAT(result.json().at("error").get<std::string>(), HasSubstr(c.error)) << c.name;
    }
    // A request beyond the connection's byte budget is cut off, not buffered.
    EXPECT_FALSE(probe.post(broadcast, QByteArray(2 * 1024 * 1024, 'x')).networkError.isEmpty());
    // A well-formed submission for unknown work is no bad request: it gets status 200, and the
    // refusal is in the body.
    const HttpResult stale = probe.post(submit, nlohmann::json{{"work_id", "unknown"}, {"nonce", 7}});
    EXPECT_EQ(stale.status, 200);
    EXPECT_EQ(stale.json().at("accepted"), false);
    EXPECT_EQ(stale.json().at("reason"), "unknown or expired work_id");

    EXPECT_TRUE(devnet.running());
    // A running process alone would not prove much, so one more request shows that it still
    // answers.
    EXPECT_EQ(probe.get(controlUrl(devnet.control(), "/state")).status, 200);
}

TEST_F(DevnetProcessTest, ControlEndpointAnswersOnlyInTestMode)
{
    // Plain mode leaves out --test, so the easy bits and the block interval are given by hand.
    DevnetProcess devnet(data.path(), {"--bits", "207fffff", "--block-interval", "0"}, DevnetProcess::Mode::plain);
    EXPECT_TRUE(devnet.announcement().at("control").is_null());
    HttpsProbe probe(devnet.caFile());
    QUrl mine = devnet.api();
    // With no control address announced, the path is put together from the API's address. The 403
    // below then shows that the route is known but closed.
    mine.setPath("/devnet/mine");
    const HttpResult refused = probe.post(mine, nlohmann::json{{"blocks", 1}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_THAT(refused.json().at("error").get<std::string>(), HasSubstr("--test"));
}

TEST_F(DevnetProcessTest, InjectedHttpFaultsApplyThenClear)
{
    DevnetProcess devnet(data.path());
    HttpsProbe probe(devnet.caFile());
    const QUrl fault = controlUrl(devnet.control(), "/fault");
    const QUrl balance = apiUrl(devnet, "/api/mobile/balance", "address=" + QString::fromStdString(devnet.sinkAddress()));

    struct Case {
        const char *kind;
        int status;
        const char *contentType;
    };
    // Each kind is armed, seen once and then gone. The follow-up request inside the loop also
    // makes sure that no fault is left over for the next kind.
    for (const Case &c : {Case{"status_429", 429, "application/json"}, Case{"status_500", 500, "application/json"},
                          Case{"status_503_html", 503, "text/html; charset=utf-8"}}) {
        ASSERT_EQ(probe.post(fault, nlohmann::json{{"target", "balance"}, {"kind", c.kind}, {"times", 1}}).status, 200);
        const HttpResult faulty = probe.get(balance);
        EXPECT_EQ(faulty.status, c.status) << c.kind;
        EXPECT_EQ(faulty.contentType, c.contentType) << c.kind;
        // The 503 body is HTML, as from a proxy in front of a server, so there is no JSON error to
        // read.
        if (c.status != 503) {
            EXPECT_TRUE(faulty.json().at("error").is_string()) << c.kind;
        }
        EXPECT_EQ(probe.get(balance).status, 200) << c.kind << " applies once";
    }

    // Without a use count the fault stays on, so two requests in a row have to see it before it is
    // cleared. Malformed here means that the amount is sent as text, while the answer is still
    // valid JSON with status 200.
    ASSERT_EQ(probe.post(fault, nlohmann::json{{"target", "balance"}, {"kind", "malformed"}}).status, 200);
    EXPECT_TRUE(probe.get(balance).json().at("confirmed_sat").is_string());
    EXPECT_TRUE(probe.get(balance).json().at("confirmed_sat").is_string()) << "lasts until cleared";
    ASSERT_EQ(probe.post(controlUrl(devnet.control(), "/clear"), QByteArray()).status, 200);
    EXPECT_TRUE(probe.get(balance).json().at("confirmed_sat").is_number_integer());

    constexpr int kDelayMs = 300;
    ASSERT_EQ(probe.post(fault, nlohmann::json{{"target", "balance"}, {"kind", "delay"}, {"delay_ms", kDelayMs},
                                               {"times", 1}})
                  .status,
              200);
    QElapsedTimer clock;
    // Started only after the fault has been set, so the time of that request is not counted
    // towards the delay.
    clock.start();
    EXPECT_EQ(probe.get(balance).status, 200);
    EXPECT_GE(clock.elapsed(), kDelayMs);

    // Status codes belong to HTTP and mean nothing to the pool. Refusing the pair keeps a test
    // with a mistaken fault from passing without any fault at work.
    const HttpResult badFault = probe.post(fault, nlohmann::json{{"target", "pool"}, {"kind", "status_429"}});
    EXPECT_EQ(badFault.status, 400);
    EXPECT_THAT(badFault.json().at("error").get<std::string>(), HasSubstr("does not apply"));
}

// Needs no data folder, since both runs end while reading their arguments.
TEST(DevnetCommandLine, ExplainsEachFlagAndRefusesBadOnes)
{
    const Finished help = runDevnet({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char *flag : {"--data", "--api-port", "--pool-port", "--bits", "--pool-difficulty", "--block-interval",
                             "--feerate", "--hashlib", "--test"})
        EXPECT_THAT(help.out.toStdString(), HasSubstr(flag));
    // The highest port number is 65535. The exit code has to be exactly 2, so a wrong flag can be
    // told from other failures.
    const Finished bad = runDevnet({"--api-port", "70000"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_THAT(bad.err.toStdString(), HasSubstr("--api-port takes a port number"));
}

} // namespace
} // namespace tamsel::devnet
