// tamsel-miner as a real process mining through a local HTTPS API server.
#include "miner_process.h"

#include "api/messages.h"
#include "https_test_server.h"
#include "mining/work_check.h"
#include "work_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

using namespace std::chrono_literals;
using tamsel::miner::testing::MinerProcess;
using tamsel::miner::testing::waitFor;
using tamsel::testing::HttpsTestServer;
using tamsel::testing::ScriptedReply;
using ::testing::Contains;
using ::testing::HasSubstr;

constexpr const char *kWorkPath = "/api/mobile/work";
constexpr const char *kSubmitPath = "/api/mobile/submit";
// Targets of 64 hex digits, which is 256 bits: the highest possible number and the lowest.
const std::string kAnyHash(64, 'f');
const std::string kNoHash(64, '0');
// The submit reply below spells out the same height as 101, so the two have to change together.
constexpr std::int64_t kFirstHeight = 101;

// Sets up a server with scripted work and submit replies and a miner that is not yet started, so a
// test can still change the arguments.
class MinerServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first work unit is met by any hash, so a block is found at once;
        // later ones by none, so the miner goes on hashing.
        server.setHandler(kWorkPath, [this](const auto &) {
            tamsel::testing::WorkParts parts;
            // Counts from 1 the work requests that got through; a test that expects none reads it
            // as well.
            const int n = ++_served;
            parts.workId = "w-" + std::to_string(n);
            // The first request gets height 101, the second 102. Together with the extra nonce
            // this makes the coinbase of each unit different.
            parts.coinbase.height = kFirstHeight + n - 1;
            parts.coinbase.extraNonce = static_cast<std::uint32_t>(n);
            parts.targetHex = n == 1 ? kAnyHash : kNoHash;
            const tamsel::api::WorkUnit work = tamsel::testing::makeWork(parts);
            // Worked out from the coinbase that is served, so the test has a txid to compare with
            // that does not come from the miner's own output.
            if (n == 1)
                firstTxid = tamsel::mining::coinbaseTxid(work.coinbaseHex);
            return ScriptedReply::json(200, tamsel::testing::workJson(work).dump());
        });
        // Accepts whatever is submitted. Only the first unit can be solved in practice, so the
        // miner's count should stay at one accepted.
        server.setHandler(kSubmitPath, [](const auto &) {
            return ScriptedReply::json(200, R"({"accepted":true,"height":101,"block_hash":"00"})");
        });
        miner.setEnvironment("TAMSEL_MINER_STATUS_MS", "200");
    }

    QStringList arguments() const
    {
        return {"--address", QString::fromStdString(tamsel::testing::testWalletAddress()), "--target", "direct",
                "--server", QString::fromStdString(server.baseUrl()), "--trust-ca",
                QString::fromStdString(certificates.caFile()), "--cpu", "10"};
    }

    // The order of these members matters. The server is built from the certificates, so they come
    // first; the miner comes after the server, so its child is killed before the server goes away.
    tamsel::testing::TestCertificates certificates;
    HttpsTestServer server{certificates};
    MinerProcess miner;
    std::string firstTxid;
    int _served = 0;
};

// The counterpart of the pool test for direct mining: one block is found and accepted, hashing
// goes on with a unit that cannot be solved, and SIGINT ends the program with code 0.
TEST_F(MinerServerTest, MinesReportsTheFoundBlockAndEndsItsWorkersOnInterrupt)
{
    miner.start(arguments());
    ASSERT_TRUE(miner.waitForOutput("block found: ")) << miner.output() << miner.errors();
    EXPECT_THAT(miner.output(), HasSubstr("block found: height " + std::to_string(kFirstHeight) + ", txid " +
                                          firstTxid + ", reward 50 TMSL"));
    const std::string where = " mining server " + server.baseUrl() + " | ";
    ASSERT_TRUE(waitFor([&] { return miner.countOutput(where) >= 2; }, 20s)) << miner.output();
    // Waited for rather than checked at once, because the count shows up only with a later status
    // line.
    EXPECT_TRUE(waitFor([&] { return miner.countOutput("| accepted 1 rejected 0") >= 1; }, 20s)) << miner.output();
    // This name has 14 characters and fits the 15 that Linux keeps, so it is compared as it
    // stands.
    EXPECT_THAT(miner.threadNames(), Contains("tamsel-miner-0"));

    miner.signal(SIGINT);
    ASSERT_TRUE(miner.waitForExit()) << miner.output();
    EXPECT_FALSE(miner.crashed());
    EXPECT_EQ(miner.exitCode(), 0) << miner.errors();
    EXPECT_THAT(miner.output(), HasSubstr("stopped; all hashing threads ended"));
    // A clean run writes nothing to standard error; progress and the stop message belong to
    // standard output.
    EXPECT_EQ(miner.errors(), "");
}

TEST_F(MinerServerTest, AServerItCannotTrustIsNeverAskedForWork)
{
    // Without the test CA the certificate check fails: the engine starts, its
    // requests fail, and the status line says why; nothing is ever hashed.
    QStringList untrusted = arguments();
    // The value goes before its option. With the option removed first, indexOf() would give -1,
    // and -1 + 1 would take out element 0, which is --address.
    untrusted.removeAt(untrusted.indexOf("--trust-ca") + 1);
    untrusted.removeAt(untrusted.indexOf("--trust-ca"));
    miner.start(untrusted);
    ASSERT_TRUE(waitFor([&] { return miner.countOutput("Could not reach the server") >= 1; }, 20s))
        << miner.output() << miner.errors();
    // The handler counts a request only once it arrives over HTTPS, and a failed certificate check
    // ends the connection before that.
    EXPECT_EQ(_served, 0);
    miner.signal(SIGTERM);
    ASSERT_TRUE(miner.waitForExit());
    EXPECT_EQ(miner.exitCode(), 0);
}

// Covers a malformed address, a processor share below the minimum and a certificate file that does
// not exist. Code 2 keeps a bad command line apart from code 1, with which a failed engine ends
// the program.
TEST(MinerCommandLine, ABadOptionEndsWithCodeTwoBeforeAnythingStarts)
{
    const std::vector<QStringList> cases = {
        {"--address", "snk1notanaddress"},
        {"--address", QString::fromStdString(tamsel::testing::testWalletAddress()), "--cpu", "0"},
        {"--address", QString::fromStdString(tamsel::testing::testWalletAddress()), "--trust-ca", "/nonexistent.pem"},
    };
    for (const auto &arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        // A new process for each case, since the gathered output is not cleared between starts.
        MinerProcess miner;
        miner.start(arguments);
        ASSERT_TRUE(miner.waitForExit());
        EXPECT_EQ(miner.exitCode(), 2);
        EXPECT_EQ(miner.output(), "");
        const std::string errors = miner.errors();
        // Exactly one line break means that the message is a single line with no help text after
        // it.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_THAT(errors, ::testing::StartsWith("tamsel-miner: "));
    }
}

TEST(MinerCommandLine, HelpExplainsEachOption)
{
    MinerProcess miner;
    miner.start({"--help"});
    ASSERT_TRUE(miner.waitForExit());
    EXPECT_EQ(miner.exitCode(), 0);
    // The blanks around each name pick out its line in the option list, and the count of 1 also
    // catches an option listed twice. The last entry expects --help to follow another form on its
    // line.
    for (const char *option : {"  --address ", "  --target ", "  --pool ", "  --server ", "  --cpu ", "  --trust-ca ",
                               ", --help "})
        EXPECT_EQ(miner.countOutput(option), 1) << option;
}

} // namespace
