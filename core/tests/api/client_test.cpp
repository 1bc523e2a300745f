#include "api/client.h"
#include "api/errors.h"
#include "api/tls_trust.h"

#include "https_test_server.h"
#include "run_task.h"

#include <nlohmann/json.hpp>

#include <QTcpServer>

#include <gtest/gtest.h>

namespace tamsel::api {
namespace {

using testing::HttpsTestServer;
using testing::ScriptedReply;
using testing::TestCertificates;

constexpr const char *kBalancePath = "/api/mobile/balance";
constexpr const char *kBroadcastPath = "/api/mobile/broadcast";
constexpr const char *kSubmitPath = "/api/mobile/submit";
constexpr const char *kWorkPath = "/api/mobile/work";
constexpr std::chrono::milliseconds kShortTimeout{400};
const std::string kUnreachable = "Could not reach the server. Check the internet connection.";

class ApiClientTest : public ::testing::Test {
protected:
    void SetUp() override { TlsTrust::addExtraCaCertificate(certificates.caFile()); }
    void TearDown() override { TlsTrust::clearForTesting(); }

    // The failure a request ends with, as the sentence the user would see.
    template <typename T>
    std::string failureOf(QCoro::Task<T> task)
    {
        try {
            testing::run(std::move(task));
        } catch (const std::exception &error) {
            return humanApiError(error);
        }
        return "no failure";
    }

    TestCertificates certificates;
    HttpsTestServer server{certificates};
    ApiClient client{server.baseUrl()};
};

TEST_F(ApiClientTest, ProductKeepsTheSixtySecondTimeOut)
{
    EXPECT_EQ(kTransferTimeout, std::chrono::seconds(60));
    EXPECT_EQ(ApiClient("https://api.example.org").transferTimeout(), std::chrono::seconds(60));
}

TEST_F(ApiClientTest, ReplyDecodingRules)
{
    struct Row {
        const char *name;
        ScriptedReply reply;
        // Either the broadcast result or the failure: its type, message and status.
        std::optional<std::string> txid;
        enum { none, api, shape } failure = none;
        std::string message;
        std::optional<int> status;
        std::string human;
    };
    ScriptedReply html = ScriptedReply::json(503, "<html><body>Service Unavailable</body></html>");
    html.contentType = "text/html";
    const std::string notTamsel =
        "That server address does not answer like a Tamsel server. Check the API server setting.";
    const std::string busy = "The server is busy right now. Trying again shortly.";
    const std::vector<Row> rows = {
        {"200 with an error field is a result", ScriptedReply::json(200, R"({"txid":"ab","error":"ignored"})"), "ab",
         Row::none, "", {}, ""},
        {"500 with an error text", ScriptedReply::json(500, R"({"error":"database down"})"), {}, Row::api,
         "database down", 500, "database down"},
        {"404 with {}", ScriptedReply::json(404, "{}"), {}, Row::api, "request failed", 404, "request failed"},
        {"400 with a null error", ScriptedReply::json(400, R"({"error":null})"), {}, Row::api, "request failed", 400,
         "request failed"},
        {"429 whatever the body", ScriptedReply::json(429, R"({"error":"quota exceeded"})"), {}, Row::api,
         "quota exceeded", 429, busy},
        {"429 with a page", ScriptedReply::json(429, "<p>slow down</p>"), {}, Row::api, kNonJsonReply, 429, busy},
        {"503 with an HTML body", html, {}, Row::api, kNonJsonReply, 503, notTamsel},
        {"200 with a non-JSON body", ScriptedReply::json(200, "txid=ab"), {}, Row::api, kNonJsonReply, 200, notTamsel},
        {"200 with an empty body", ScriptedReply::json(200, ""), {}, Row::api, kNonJsonReply, 200, notTamsel},
        {"200 with an array", ScriptedReply::json(200, R"(["ab"])"), {}, Row::shape, "", {}, kUnreachable},
        {"500 with a number", ScriptedReply::json(500, "42"), {}, Row::shape, "", {}, kUnreachable},
        {"500 with an error that is not text", ScriptedReply::json(500, R"({"error":{"code":1}})"), {}, Row::shape, "",
         {}, kUnreachable},
        {"200 without a txid", ScriptedReply::json(200, R"({"tx":"ab"})"), {}, Row::shape, "", {}, kUnreachable},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.enqueue(kBroadcastPath, row.reply);
        try {
            const std::string txid = testing::run(client.broadcast("00"));
            EXPECT_EQ(row.failure, Row::none);
            EXPECT_EQ(txid, row.txid);
        } catch (const ApiException &error) {
            EXPECT_EQ(row.failure, Row::api);
            EXPECT_EQ(error.message(), row.message);
            EXPECT_EQ(error.status(), row.status);
            EXPECT_EQ(humanApiError(error), row.human);
        } catch (const ReplyShapeError &error) {
            EXPECT_EQ(row.failure, Row::shape);
            EXPECT_EQ(humanApiError(error), row.human);
        }
    }
}

TEST_F(ApiClientTest, GetRequestsEncodeTheAddressAsAComponent)
{
    const std::string address = "snk1 q&x=y/+#?%\u00e9";
    server.enqueue(kBalancePath, ScriptedReply::json(200, R"({"height":5,"feerate_sat_vb":1,"confirmed_sat":0,"utxos":[]})"));
    const BalanceInfo info = testing::run(client.balance(address));
    EXPECT_EQ(info.height, 5);

    server.enqueue(kWorkPath, ScriptedReply::json(500, R"({"error":"no work"})"));
    EXPECT_EQ(failureOf(client.work(address)), "no work");

    for (const auto &request : server.requests()) {
        SCOPED_TRACE(request.path.toStdString());
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.queryItem("address").toStdString(), address);
        EXPECT_EQ(request.url.query(QUrl::FullyEncoded).count(QLatin1Char('&')), 0) << "the & must be escaped";
        EXPECT_TRUE(request.header("Content-Type").isEmpty());
    }
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].path, kBalancePath);
    EXPECT_EQ(server.requests()[1].path, kWorkPath);
}

TEST_F(ApiClientTest, PostRequestsSendJsonBodies)
{
    server.enqueue(kSubmitPath, ScriptedReply::json(200, R"({"accepted":false,"height":9,"block_hash":"00","reason":"stale"})"));
    const SubmitResult result = testing::run(client.submit("w-1", 0xFFFFFFFFu));
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(result.reason, "stale");

    server.enqueue(kBroadcastPath, ScriptedReply::json(200, R"({"txid":"cafe"})"));
    EXPECT_EQ(testing::run(client.broadcast("0200")), "cafe");

    ASSERT_EQ(server.requests().size(), 2u);
    for (const auto &request : server.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
    const auto submitted = nlohmann::json::parse(server.requests()[0].body.toStdString());
    EXPECT_EQ(submitted, nlohmann::json({{"work_id", "w-1"}, {"nonce", 4294967295u}}));
    EXPECT_TRUE(submitted["nonce"].is_number_integer());
    EXPECT_EQ(nlohmann::json::parse(server.requests()[1].body.toStdString()), nlohmann::json({{"tx_hex", "0200"}}));
}

TEST_F(ApiClientTest, ReaderRefusalReachesTheCaller)
{
    server.enqueue(kWorkPath, ScriptedReply::json(200, R"({"header_hex":"00"})"));
    try {
        testing::run(client.work("snk1q"));
        FAIL() << "accepted";
    } catch (const ApiException &error) {
        EXPECT_EQ(error.toString(), "ApiException(null): server sent no target_hex");
    }
}

TEST_F(ApiClientTest, SilentServerTimesOut)
{
    ScriptedReply silent;
    silent.withhold = true;
    server.enqueue(kBroadcastPath, silent);
    ApiClient impatient(server.baseUrl(), kShortTimeout);
    try {
        testing::run(impatient.broadcast("00"));
        FAIL() << "answered";
    } catch (const ApiTimeoutError &error) {
        EXPECT_EQ(humanApiError(error), "The server took too long to answer. Trying again shortly.");
    }
}

TEST_F(ApiClientTest, TimeOutCoversTheWholeBodyNotJustSilence)
{
    // Each byte arrives well within the time-out, but the whole body does not.
    ScriptedReply trickling = ScriptedReply::json(200, R"({"txid":"abcdef"})");
    trickling.trickle = std::chrono::milliseconds(60);
    server.enqueue(kBroadcastPath, trickling);
    ApiClient impatient(server.baseUrl(), kShortTimeout);
    EXPECT_THROW(testing::run(impatient.broadcast("00")), ApiTimeoutError);
}

TEST_F(ApiClientTest, SlowReplyWithinTheTimeOutIsRead)
{
    ScriptedReply slow = ScriptedReply::json(200, R"({"txid":"ab"})");
    slow.delay = std::chrono::milliseconds(100);
    server.enqueue(kBroadcastPath, slow);
    ApiClient patient(server.baseUrl(), std::chrono::milliseconds(2000));
    EXPECT_EQ(testing::run(patient.broadcast("00")), "ab");
}

TEST_F(ApiClientTest, UntrustedCertificateIsRefused)
{
    TestCertificates strangers("Stranger");
    HttpsTestServer impostor(strangers);
    impostor.setHandler(kBroadcastPath, [](const auto &) { return ScriptedReply::json(200, R"({"txid":"ab"})"); });
    ApiClient toImpostor(impostor.baseUrl());
    try {
        testing::run(toImpostor.broadcast("00"));
        FAIL() << "talked to a server with an untrusted certificate";
    } catch (const ApiTransportError &error) {
        EXPECT_EQ(humanApiError(error), kUnreachable);
    }
    EXPECT_TRUE(impostor.requests().empty()) << "no request may pass an untrusted handshake";
}

TEST_F(ApiClientTest, WithoutTheOptInOnlySystemRootsAreTrusted)
{
    TlsTrust::clearForTesting();
    server.setHandler(kBroadcastPath, [](const auto &) { return ScriptedReply::json(200, R"({"txid":"ab"})"); });
    EXPECT_EQ(failureOf(client.broadcast("00")), kUnreachable);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ApiClientTest, RefusedConnection)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    ApiClient nowhere("https://127.0.0.1:" + std::to_string(closedPort));
    EXPECT_THROW(testing::run(nowhere.balance("snk1q")), ApiTransportError);
    EXPECT_EQ(failureOf(nowhere.balance("snk1q")), kUnreachable);
}

TEST_F(ApiClientTest, CloseRefusesNewRequestsAndLetsSentOnesFinish)
{
    ScriptedReply slow = ScriptedReply::json(200, R"({"txid":"ab"})");
    slow.delay = std::chrono::milliseconds(150);
    server.enqueue(kBroadcastPath, slow);
    auto client2 = std::make_unique<ApiClient>(server.baseUrl());
    QCoro::Task<std::string> inFlight = client2->broadcast("00");
    client2->close();
    EXPECT_TRUE(client2->isClosed());
    EXPECT_THROW(testing::run(client2->broadcast("00")), ApiTransportError);
    client2.reset(); // even the client itself may go
    EXPECT_EQ(testing::run(std::move(inFlight)), "ab");
}

TEST(TlsTrust, StartupOptions)
{
    qunsetenv(kTrustCaEnvironment);
    EXPECT_EQ(TlsTrust::requestedCaFile({"tamsel-pc"}), std::nullopt);
    EXPECT_EQ(TlsTrust::requestedCaFile({"tamsel-pc", "--trust-ca", "/tmp/ca.pem"}), "/tmp/ca.pem");
    EXPECT_EQ(TlsTrust::requestedCaFile({"tamsel-pc", "--trust-ca=/tmp/ca.pem"}), "/tmp/ca.pem");
    EXPECT_EQ(TlsTrust::requestedCaFile({"tamsel-pc", "--trust-ca"}), std::nullopt);
    qputenv(kTrustCaEnvironment, "/tmp/env.pem");
    EXPECT_EQ(TlsTrust::requestedCaFile({"tamsel-pc"}), "/tmp/env.pem");
    EXPECT_EQ(TlsTrust::requestedCaFile({"tamsel-pc", "--trust-ca", "/tmp/ca.pem"}), "/tmp/ca.pem");
    qunsetenv(kTrustCaEnvironment);
}

TEST(TlsTrust, UnreadableFilesAreRefused)
{
    EXPECT_THROW(TlsTrust::addExtraCaCertificate("/nonexistent/ca.pem"), TlsTrustError);
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.pem");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a certificate");
    file.close();
    EXPECT_THROW(TlsTrust::addExtraCaCertificate(path.toStdString()), TlsTrustError);

    // A bundle is refused: the opt-in names one authority.
    TestCertificates certificates;
    const QString bundlePath = dir.filePath("bundle.pem");
    QFile bundle(bundlePath);
    ASSERT_TRUE(bundle.open(QIODevice::WriteOnly));
    bundle.write(certificates.caCertificate().toPem() + certificates.caCertificate().toPem());
    bundle.close();
    EXPECT_THROW(TlsTrust::addExtraCaCertificate(bundlePath.toStdString()), TlsTrustError);
    EXPECT_FALSE(TlsTrust::configuration().caCertificates().contains(certificates.caCertificate()));
}

TEST(TlsTrust, ExtraCaIsAddedToTheSystemRoots)
{
    TestCertificates certificates;
    const auto systemRoots = QSslConfiguration::systemCaCertificates();
    TlsTrust::addExtraCaCertificate(certificates.caFile());
    TlsTrust::addExtraCaCertificate(certificates.caFile());
    const auto trusted = TlsTrust::configuration().caCertificates();
    EXPECT_EQ(trusted.size(), systemRoots.size() + 1);
    EXPECT_TRUE(trusted.contains(certificates.caCertificate()));
    TlsTrust::clearForTesting();
}

} // namespace
} // namespace tamsel::api
