/*
 * Runs a StratumClient against a StratumTestServer and checks the handshake, line framing, job and
 * difficulty streams, share submission and the ways a connection ends. Tests build pool lines with
 * small helpers or script the server's replies, and a listener object records what the client's
 * streams deliver. Delivery is asynchronous, so a test waits for the last expected effect before
 * it compares exact contents. Requests are tasks: running one gives its result or throws its
 * failure. The server's script has to be set before the client connects, because the handshake
 * already uses it.
 */
#include "mining/stratum/client.h"

#include "run_task.h"
#include "stratum_test_server.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tamsel::stratum {
namespace {

using nlohmann::json;
using testing::PoolJob;
using testing::StratumTestServer;
using testing::waitUntil;

const std::string kAddress = "snk1qtestaddress";

// Starts from a default PoolJob and replaces just the id, so two such lines differ in nothing
// else. The line feed is left out: tests that send raw bytes add it themselves and so decide where
// a message ends.
std::string notifyLine(const std::string &jobId)
{
    PoolJob job;
    job.jobId = jobId;
    return json{{"id", nullptr}, {"method", "mining.notify"}, {"params", job.notifyParams()}}.dump();
}

// Takes any JSON value, not a double, so that a test can also send a difficulty of the wrong type,
// such as the string "8".
std::string difficultyLine(const json &value)
{
    return json{{"id", nullptr}, {"method", "mining.set_difficulty"}, {"params", json::array({value})}}.dump();
}

// Everything a listener heard on a client's streams.
struct Heard : QObject {
    std::vector<std::string> jobIds;
    std::vector<std::string> errors;
    bool jobsEnded = false;
    std::vector<double> difficulties;
    bool difficultiesEnded = false;
    Subscription jobs;
    Subscription difficultiesSubscription;

    // The callbacks write through `this`, so the listener must outlive its subscriptions; tests
    // declare it after the client and it is therefore destroyed first. Only the job stream takes
    // an error callback. The difficulty stream reports nothing but its end, which is why failures
    // are checked through `errors`.
    void listenTo(StratumClient &client)
    {
        jobs = client.watchJobs(
            this, [this](const StratumJob &job) { jobIds.push_back(job.jobId); },
            [this](const std::string &error) { errors.push_back(error); }, [this] { jobsEnded = true; });
        difficultiesSubscription = client.watchDifficulties(
            this, [this](double d) { difficulties.push_back(d); }, [this] { difficultiesEnded = true; });
    }
};

class StratumClientTest : public ::testing::Test {
protected:
    void SetUp() override { server.listen(); }

    // Returns once subscribe and authorize are both answered, so request ids 1 and 2 are used up
    // and the first submit of a test carries id 3.
    std::unique_ptr<StratumClient> connected(std::chrono::milliseconds requestTimeout = kRequestTimeout)
    {
        auto client = std::make_unique<StratumClient>(server.endpoint(), kConnectTimeout, requestTimeout);
        testing::run(client->connect(kAddress));
        return client;
    }

    // The text `connect` fails with, given the server's script.
    template <typename Exception>
    std::string connectFailure()
    {
        StratumClient client(server.endpoint());
        try {
            testing::run(client.connect(kAddress));
        } catch (const Exception &error) {
            // Whatever the reason, a failed handshake has to leave the client closed. An exception
            // of another type is not caught here and fails the calling test by itself.
            EXPECT_TRUE(client.isClosed());
            return error.what();
        }
        ADD_FAILURE() << "connect did not fail as expected";
        return {};
    }

    StratumTestServer server;
};

TEST_F(StratumClientTest, SubscribesAndAuthorizesWithIdsOneAndTwo)
{
    auto client = connected();
    // Stops the test when a request is missing, since the lines below index into the list.
    ASSERT_EQ(server.requestLines().size(), 2u);
    EXPECT_EQ(server.requestLines()[0], R"({"id":1,"method":"mining.subscribe","params":["tamsel-pc/1.0.2"]})");
    EXPECT_EQ(server.requestLines()[1], R"({"id":2,"method":"mining.authorize","params":["snk1qtestaddress","x"]})");
    // The extranonce travels as hex text but is kept as raw bytes: "f8000001" becomes four bytes.
    EXPECT_EQ(client->extranonce1(), (Bytes{0xf8, 0x00, 0x00, 0x01}));
    EXPECT_EQ(client->extranonce2Size(), 4);
}

TEST_F(StratumClientTest, RefusesUnusableSubscribeReplies)
{
    // Two kinds of refusal. A result that is missing, null or has fewer than three elements is
    // "unreadable". With three elements, the second must be whole hex bytes ("abc" has an odd
    // length, "zz" is not hex) and the third a positive JSON integer, so 0, -1, 4.0 and "4" all
    // give "unusable extranonce".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"id":{id},"result":[[],"f8000001"],"error":null})", "the pool sent an unreadable subscribe reply"},
        {R"({"id":{id},"result":null,"error":null})", "the pool sent an unreadable subscribe reply"},
        {R"({"id":{id},"error":null})", "the pool sent an unreadable subscribe reply"},
        {R"({"id":{id},"result":["x","abc",4]})", "the pool sent an unusable extranonce"},
        {R"({"id":{id},"result":["x","zz",4]})", "the pool sent an unusable extranonce"},
        {R"({"id":{id},"result":["x","f8000001",0]})", "the pool sent an unusable extranonce"},
        {R"({"id":{id},"result":["x","f8000001",-1]})", "the pool sent an unusable extranonce"},
        {R"({"id":{id},"result":["x","f8000001",4.0]})", "the pool sent an unusable extranonce"},
        {R"({"id":{id},"result":["x","f8000001","4"]})", "the pool sent an unusable extranonce"},
        {R"({"id":{id},"result":["x",null,4]})", "the pool sent an unusable extranonce"},
    };
    for (const auto &[line, message] : cases) {
        server.subscribeReplyLine = line;
        EXPECT_EQ(connectFailure<StratumWireException>(), message) << line;
    }
    // Empty hex text is a valid extranonce1 of zero bytes, unlike null or an odd number of digits.
    server.subscribeReplyLine = R"({"id":{id},"result":[[],"",12],"error":null})";
    StratumClient client(server.endpoint());
    testing::run(client.connect(kAddress));
    EXPECT_TRUE(client.extranonce1().empty());
    EXPECT_EQ(client.extranonce2Size(), 12); // the engine bounds what it uses
}

TEST_F(StratumClientTest, AuthorizationRefusalsCarryThePoolsText)
{
    // The refusal text comes from the second element of an array error or from an error that is
    // itself a string. Any other form falls back to the client's own sentence.
    server.authorizeResult = false;
    server.authorizeError = json::array({24, "unauthorized worker", nullptr});
    EXPECT_EQ(connectFailure<StratumAuthRejected>(), "unauthorized worker");
    server.authorizeError = nullptr;
    EXPECT_EQ(connectFailure<StratumAuthRejected>(), "the pool refused to authorize this address");
    server.authorizeError = "banned";
    EXPECT_EQ(connectFailure<StratumAuthRejected>(), "banned");
    // An object is not searched for its "message", so the fallback text is expected here.
    server.authorizeError = json{{"code", 24}, {"message", "no"}};
    EXPECT_EQ(connectFailure<StratumAuthRejected>(), "the pool refused to authorize this address");
    // Only the JSON boolean counts as consent; the string "true" is still a refusal.
    server.authorizeResult = "true";
    server.authorizeError = nullptr;
    EXPECT_EQ(connectFailure<StratumAuthRejected>(), "the pool refused to authorize this address");
}

TEST_F(StratumClientTest, ARefusedConnectionRaisesThePlatformError)
{
    // Copied while the server listens, so the test does not depend on what endpoint() reports
    // after the stop.
    const auto endpoint = server.endpoint();
    server.stopListening();
    StratumClient client(endpoint);
    EXPECT_THROW(testing::run(client.connect(kAddress)), StratumNetworkError);
    EXPECT_TRUE(client.isClosed());
}

TEST_F(StratumClientTest, FramesLinesAcrossAndWithinChunks)
{
    auto client = connected();
    Heard heard;
    heard.listenTo(*client);

    // Two messages in one chunk, with "\r\n" ends and blank lines between.
    server.sendRaw(QByteArray::fromStdString(notifyLine("a") + "\r\n\r\n  \n" + difficultyLine(0.5) + "\r\n"));
    ASSERT_TRUE(waitUntil([&] { return heard.jobIds.size() == 1 && heard.difficulties.size() == 1; }));

    // One message over two chunks is handled once its line feed arrives.
    const std::string line = notifyLine("b");
    server.sendRaw(QByteArray::fromStdString(line.substr(0, 40)));
    // Gives the first 40 bytes time to arrive. Without the pause the count below could be
    // unchanged merely because nothing had been read yet.
    testing::spin(50ms);
    EXPECT_EQ(heard.jobIds.size(), 1u);
    server.sendRaw(QByteArray::fromStdString(line.substr(40) + "\n"));
    ASSERT_TRUE(waitUntil([&] { return heard.jobIds.size() == 2; }));
    EXPECT_EQ(heard.jobIds, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(heard.errors.empty());
    EXPECT_FALSE(client->isClosed());
}

TEST_F(StratumClientTest, ACharacterSplitAcrossChunksKeepsEveryByteBehindIt)
{
    // Whole characters and sequences cut short, each cut at every byte of the stream.
    const std::vector<std::string> pieces = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe3", "\xe2\x82",
                                             "\xf0\x9f\x98"};
    for (const auto &piece : pieces) {
        const std::string jobId = "a" + piece + "b";
        // A sequence cut short is no reason to refuse the line. The expected id is what Qt's
        // decoder makes of the whole id in one go, replacement characters included, so a split
        // stream must decode exactly like an unsplit one.
        const std::string expected = QString::fromUtf8(jobId.data(), qsizetype(jobId.size())).toUtf8().toStdString();
        // JSON text is written as UTF-8 only, so the raw job id replaces a placeholder.
        std::string line = notifyLine("ab");
        const std::string placeholder = "\"ab\"";
        // The search includes the quotes, so it finds the complete string value and not an "ab"
        // inside longer hex text.
        line.replace(line.find(placeholder), placeholder.size(), "\"" + jobId + "\"");
        const QByteArray stream = QByteArray::fromStdString(line + "\n" + difficultyLine(2) + "\n");
        // Running from 1 to size - 1 keeps both chunks non-empty and also covers cuts in the line
        // feeds and in the second message.
        for (qsizetype cut = 1; cut < stream.size(); ++cut) {
            // This client is never connected. Feeding _onData directly puts the cut exactly where
            // the loop wants it, which a socket could not promise because it may merge or split
            // writes.
            StratumClient client(server.endpoint());
            Heard heard;
            heard.listenTo(client);
            client._onData(stream.left(cut));
            client._onData(stream.mid(cut));
            // Delivers callbacks that were queued as posted events, so the checks below need no
            // waiting.
            QCoreApplication::sendPostedEvents();
            ASSERT_EQ(heard.jobIds, std::vector<std::string>{expected}) << "cut at byte " << cut;
            // The difficulty stands behind the job in the stream; receiving it intact shows that
            // no byte was lost or repeated after the cut.
            ASSERT_EQ(heard.difficulties, std::vector<double>{2}) << "cut at byte " << cut;
            // front() is evaluated only when the assertion fails, which is when there is an error
            // to show.
            ASSERT_TRUE(heard.errors.empty()) << "cut at byte " << cut << ": " << heard.errors.front();
        }
    }
}

TEST_F(StratumClientTest, DifficultiesAreNumbersOnly)
{
    auto client = connected();
    Heard heard;
    heard.listenTo(*client);
    server.sendLine(difficultyLine(0.5));
    server.sendLine(difficultyLine(8));
    // None of the next five lines yields a value or closes the connection. A malformed difficulty
    // is ignored, whereas a malformed notify ends the connection.
    server.sendLine(difficultyLine("8"));
    server.sendLine(R"({"id":null,"method":"mining.set_difficulty","params":[]})");
    server.sendLine(R"({"id":null,"method":"mining.set_difficulty","params":5})");
    server.sendLine(R"({"id":null,"method":"client.show_message","params":["hi"]})");
    server.sendLine(R"({"id":77,"result":true,"error":null})"); // answers nothing we asked
    // Acts as an end marker: lines are handled in order, so once 3 has arrived the lines before it
    // have been dealt with.
    server.sendLine(difficultyLine(3));
    ASSERT_TRUE(waitUntil([&] { return heard.difficulties.size() == 3; }));
    EXPECT_EQ(heard.difficulties, (std::vector<double>{0.5, 8.0, 3.0}));
    EXPECT_FALSE(client->isClosed());
}

TEST_F(StratumClientTest, LineLengthLimitIsOneMebicharacter)
{
    {
        auto client = connected();
        Heard heard;
        heard.listenTo(*client);
        // Exactly the limit, still without its line feed: kept.
        const std::string prefix = R"({"id":null,"method":"x","pad":")";
        const std::string suffix = R"("})";
        // The padding fills what prefix and suffix leave, so the body is 1,048,576 characters long
        // and still valid JSON. Its unknown method is ignored, which leaves the following job as
        // the sign of survival.
        const std::string body = prefix + std::string(kMaxLineLength - prefix.size() - suffix.size(), 'p') + suffix;
        ASSERT_EQ(body.size(), static_cast<std::size_t>(kMaxLineLength));
        server.sendRaw(QByteArray::fromStdString(body));
        server.sendRaw(QByteArray::fromStdString("\n" + notifyLine("after") + "\n"));
        // Also stops waiting when the client closes, so a wrongly applied limit shows up at once
        // in the checks below instead of as a time-out.
        ASSERT_TRUE(waitUntil([&] { return !heard.jobIds.empty() || client->isClosed(); }));
        EXPECT_EQ(heard.jobIds, std::vector<std::string>{"after"});
        EXPECT_FALSE(client->isClosed());
    }
    {
        auto client = connected();
        Heard heard;
        heard.listenTo(*client);
        // One character too many and no line feed at all: the limit has to apply to the unfinished
        // line, or the client would go on buffering without end.
        server.sendRaw(QByteArray(kMaxLineLength + 1, 'x'));
        ASSERT_TRUE(waitUntil([&] { return heard.jobsEnded; }));
        EXPECT_EQ(heard.errors, std::vector<std::string>{"the pool sent a line longer than 1024 KiB"});
        EXPECT_TRUE(heard.difficultiesEnded);
    }
}

TEST_F(StratumClientTest, ABadLineClosesTheConnectionAndLinesBehindItAreNotHandled)
{
    // The last three cases hold numbers far beyond the largest double, about 1.8e308: 1e400, a row
    // of 400 nines, and an id of 402 digits. The case with eight params shows the notify parser's
    // own message appended to the client's sentence.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"garbage", "the pool sent a line that is not JSON"},
        {"[1,2]", "the pool sent a message that is not an object"},
        {R"({"id":null,"method":"mining.notify","params":{"a":1}})", "the pool sent a notify without parameters"},
        {R"({"id":null,"method":"mining.notify"})", "the pool sent a notify without parameters"},
        {R"({"id":null,"method":"mining.notify","params":[1,2,3,4,5,6,7,8]})",
         "the pool sent work this miner cannot read: mining.notify has 8 params"},
        // Numbers beyond a double are refused like any other line that is not JSON.
        {R"({"id":null,"method":"mining.set_difficulty","params":[1e400]})", "the pool sent a line that is not JSON"},
        {R"({"id":null,"method":"mining.set_difficulty","params":[)" + std::string(400, '9') + "]}",
         "the pool sent a line that is not JSON"},
        {R"({"id":1)" + std::string(400, '0') + R"(1,"result":true})", "the pool sent a line that is not JSON"},
    };
    for (const auto &[bad, message] : cases) {
        auto client = connected();
        Heard heard;
        heard.listenTo(*client);
        // Everything goes out in one write, so the good lines may already be buffered when the bad
        // one is handled. Closing must discard them too.
        server.sendRaw(QByteArray::fromStdString(bad + "\n" + notifyLine("behind") + "\n" + difficultyLine(2) + "\n"));
        ASSERT_TRUE(waitUntil([&] { return heard.jobsEnded; })) << bad;
        EXPECT_EQ(heard.errors, std::vector<std::string>{message});
        EXPECT_TRUE(heard.jobIds.empty()) << bad;
        EXPECT_TRUE(heard.difficulties.empty()) << bad;
        EXPECT_EQ(client->failure(), message);
        EXPECT_TRUE(client->isClosed());
    }
}

TEST_F(StratumClientTest, ALateListenerGetsTheLastJobAndThenTheFailure)
{
    auto client = connected();
    server.sendLine(notifyLine("first"));
    server.sendLine(notifyLine("second"));
    server.sendLine(difficultyLine(16));
    ASSERT_TRUE(waitUntil([&] { return client->lastJob() && client->lastJob()->jobId == "second"; }));
    testing::spin(20ms); // the difficulty behind it

    // A new listener is given the most recent job and difficulty, not the history: "first" must
    // not show up.
    Heard late;
    late.listenTo(*client);
    ASSERT_TRUE(waitUntil([&] { return !late.jobIds.empty() && !late.difficulties.empty(); }));
    EXPECT_EQ(late.jobIds, std::vector<std::string>{"second"});
    EXPECT_EQ(late.difficulties, std::vector<double>{16});

    server.sendLine("not json");
    ASSERT_TRUE(waitUntil([&] { return late.jobsEnded; }));
    // Listening after the end still works: the last job is replayed, and the stored error and the
    // end follow for this listener as well.
    Heard afterwards;
    afterwards.listenTo(*client);
    ASSERT_TRUE(waitUntil([&] { return afterwards.jobsEnded; }));
    EXPECT_EQ(afterwards.jobIds, std::vector<std::string>{"second"});
    EXPECT_EQ(afterwards.errors, std::vector<std::string>{"the pool sent a line that is not JSON"});
}

TEST_F(StratumClientTest, SubmitReadsThePoolsAnswer)
{
    // Has to be set before connecting, as the server sends this job on authorization.
    server.jobOnAuthorize = PoolJob{};
    auto client = connected();
    ASSERT_TRUE(waitUntil([&] { return client->lastJob().has_value(); }));
    const StratumJob job = *client->lastJob();

    server.submitAnswer = StratumTestServer::SubmitAnswer::accept;
    const SubmitResult accepted = testing::run(client->submit(kAddress, job, 0x12345678, Bytes{1, 2, 3, 4}));
    EXPECT_TRUE(accepted.accepted);
    EXPECT_EQ(accepted.reason, std::nullopt);
    const json sent = server.requests("mining.submit").back();
    EXPECT_EQ(sent["id"], 3);
    // The order is worker, job id, extranonce2, ntime, nonce. The nonce is written as
    // little-endian hex, so 0x12345678 becomes the bytes 78 56 34 12; extranonce2 keeps its byte
    // order.
    EXPECT_EQ(sent["params"], json::array({kAddress, "1", "01020304", "66aabb01", "78563412"}));

    server.submitAnswer = StratumTestServer::SubmitAnswer::reject;
    // A refusal by the pool is an ordinary result, not an exception; exceptions are left for
    // requests that got no answer.
    const SubmitResult rejected = testing::run(client->submit(kAddress, job, 1, Bytes{1, 2, 3, 4}));
    EXPECT_FALSE(rejected.accepted);
    EXPECT_EQ(rejected.reason, "Low difficulty share");
    server.rejectError = nullptr;
    EXPECT_EQ(testing::run(client->submit(kAddress, job, 1, Bytes{1, 2, 3, 4})).reason, std::nullopt);
}

TEST_F(StratumClientTest, UnansweredRequestsTimeOutOrEndWithTheConnection)
{
    server.jobOnAuthorize = PoolJob{};
    server.submitAnswer = StratumTestServer::SubmitAnswer::hold;
    // The short time-out lets the held submit below give up after 150 ms.
    auto client = connected(150ms);
    ASSERT_TRUE(waitUntil([&] { return client->lastJob().has_value(); }));
    const StratumJob job = *client->lastJob();
    try {
        testing::run(client->submit(kAddress, job, 1, Bytes{0, 0, 0, 0}));
        FAIL() << "a held submit was answered";
    } catch (const StratumWireException &error) {
        EXPECT_STREQ(error.what(), "the pool did not answer mining.submit");
    }

    // Closing completes a waiting request at once, long before its time-out.
    auto patient = connected(kRequestTimeout);
    ASSERT_TRUE(waitUntil([&] { return patient->lastJob().has_value(); }));
    // The request is sent before the task is run, so it can be kept here and the connection closed
    // while it waits.
    auto waiting = patient->submit(kAddress, job, 1, Bytes{0, 0, 0, 0});
    // Two, because the server still holds the submit that timed out on the first client.
    ASSERT_TRUE(waitUntil([&] { return server.heldSubmits() == 2; }));
    patient->close();
    // A second close must have no further effect.
    patient->close();
    try {
        testing::run(std::move(waiting));
        FAIL() << "the submit survived the close";
    } catch (const StratumWireException &error) {
        EXPECT_STREQ(error.what(), "the connection was closed");
    }
    // On a closed client a new request fails instead of waiting for an answer that cannot come.
    EXPECT_THROW(testing::run(patient->submit(kAddress, job, 1, Bytes{0, 0, 0, 0})), StratumWireException);
}

TEST_F(StratumClientTest, ThePoolClosingEndsTheStreamsWithoutAnError)
{
    server.submitAnswer = StratumTestServer::SubmitAnswer::hold;
    server.jobOnAuthorize = PoolJob{};
    auto client = connected();
    Heard heard;
    heard.listenTo(*client);
    ASSERT_TRUE(waitUntil([&] { return !heard.jobIds.empty(); }));
    auto waiting = client->submit(kAddress, *client->lastJob(), 1, Bytes{0, 0, 0, 0});
    ASSERT_TRUE(waitUntil([&] { return server.heldSubmits() == 1; }));
    // A close by the pool counts as a normal end: the streams finish, no error text is delivered
    // and failure() stays empty. A request still waiting has no answer, though, so it throws.
    server.closeConnections();
    ASSERT_TRUE(waitUntil([&] { return heard.jobsEnded && heard.difficultiesEnded; }));
    EXPECT_TRUE(heard.errors.empty());
    EXPECT_EQ(client->failure(), std::nullopt);
    EXPECT_THROW(testing::run(std::move(waiting)), StratumWireException);
}

} // namespace
} // namespace tamsel::stratum
