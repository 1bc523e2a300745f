// The devnet's Stratum pool, spoken to over TCP the way a miner speaks to it.
#include "chain/transaction.h"
#include "pool/share_target.h"
#include "support/chain_fixture.h"
#include "support/devnet_process.h"
#include "support/https_probe.h"
#include "support/line_client.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace tamsel::devnet {
namespace {

using namespace testing;
using ::testing::HasSubstr;

// Throws if the value is not a string or not valid hex, so an unreadable field ends the test
// instead of giving wrong bytes.
Bytes hex(const nlohmann::json &value)
{
    return parseHex(value.get<std::string>()).value();
}

Bytes reversed(Bytes bytes)
{
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// A job as a miner assembles it from mining.notify and the subscription.
struct MinerJob {
    // The mining.notify array as received. The methods below read it by position: 0 job id, 1
    // previous hash, 2 and 3 the coinbase halves, 4 merkle branch, 5 version, 6 bits, 7 time, 8
    // clean flag.
    nlohmann::json params;
    // Belongs to the connection that subscribed. A job combined with another connection's value
    // would give a different coinbase and so a different header.
    Bytes extranonce1;

    // The extranonces fill the gap between the two halves, connection part first. The result has
    // no witness data, so its double hash is the txid that the merkle tree needs.
    Bytes coinbase(const Bytes &extranonce2) const
    {
        Bytes out = hex(params[2]);
        append(out, extranonce1);
        append(out, extranonce2);
        append(out, hex(params[3]));
        return out;
    }

    // Builds the 80 bytes that get hashed: version 4, previous hash 32, merkle root 32, time 4,
    // bits 4, nonce 4.
    HeaderBytes header(const Bytes &extranonce2, std::uint32_t nonce) const
    {
        Hash256 root = doubleSha256(coinbase(extranonce2));
        // The coinbase is the leftmost leaf, so the running hash is on the left at each level and
        // the branch supplies the right side. With an empty branch the root is the coinbase's own
        // txid.
        for (const auto &step : params[4]) {
            Hash256 b{};
            const Bytes bytes = hex(step);
            std::copy(bytes.begin(), bytes.end(), b.begin());
            root = hashPair(root, b);
        }
        Bytes prev = hex(params[1]);
        // The previous hash travels with each 4-byte word reversed, so 03 02 01 00 on the wire
        // becomes 00 01 02 03 in the header. Reversing all 32 bytes at once would give a different
        // hash.
        for (std::size_t i = 0; i < prev.size(); i += 4)
            std::reverse(prev.begin() + static_cast<std::ptrdiff_t>(i), prev.begin() + static_cast<std::ptrdiff_t>(i + 4));
        // Version, time and bits are sent as big-endian hex, while the header stores them
        // little-endian: version 20000000 becomes 00 00 00 20.
        Bytes h = reversed(hex(params[5]));
        append(h, prev);
        append(h, root);
        // The header wants time before bits, the opposite of their order in the notification.
        append(h, reversed(hex(params[7])));
        append(h, reversed(hex(params[6])));
        // Lowest byte first: nonce 0x12345678 is appended as 78 56 34 12.
        for (int i = 0; i < 4; ++i)
            h.push_back(static_cast<std::uint8_t>(nonce >> (8 * i)));
        HeaderBytes out{};
        std::copy(h.begin(), h.end(), out.begin());
        return out;
    }

    // The first nonce whose hash meets (or, with `meets` false, misses) the target.
    std::uint32_t nonceWhere(const Bytes &extranonce2, const Target &target, bool meets) const
    {
        // There is no exit if no nonce fits, so the target must be one that hashes both meet and
        // miss often. The whole header is rebuilt on each try, which only suits such easy targets.
        for (std::uint32_t nonce = 0;; ++nonce)
            if (hasher()->meets(header(extranonce2, nonce), target) == meets)
                return nonce;
    }

    nlohmann::json submitParams(const std::string &worker, const Bytes &extranonce2, std::uint32_t nonce) const
    {
        Bytes nonceBytes;
        // The nonce is sent as the hex of its header bytes, so nonce 1 becomes "01000000". The
        // time goes back exactly as the job gave it, since the pool refuses a changed one.
        for (int i = 0; i < 4; ++i)
            nonceBytes.push_back(static_cast<std::uint8_t>(nonce >> (8 * i)));
        return nlohmann::json::array({worker, params[0], toHex(extranonce2), params[7], toHex(nonceBytes)});
    }
};

class DevnetPool : public ::testing::Test {
protected:
    // The folder has to exist before the process that stores its data there, and the process
    // before the probe that reads its certificate. Members are built in this order and destroyed
    // in reverse.
    QTemporaryDir data;
    DevnetProcess devnet{data.path()};
    HttpsProbe probe{devnet.caFile()};

    LineClient connectMiner() { return LineClient("127.0.0.1", devnet.poolPort()); }

    // Subscribes and authorizes `address`; returns the first job.
    MinerJob login(LineClient &miner, const std::string &address)
    {
        // Subscribing comes first because its reply carries the extranonce that the returned job
        // needs. The difficulty is not handed back, so a test that needs it reads the notification
        // itself or takes it from the process's announcement.
        const nlohmann::json subscribed = miner.call("mining.subscribe", {"test-miner/1.0"});
        const nlohmann::json authorized = miner.call("mining.authorize", {address, "x"});
        EXPECT_EQ(authorized.at("result"), true);
        const auto notify = miner.nextNotification("mining.notify");
        if (!notify)
            throw std::runtime_error("no job from the pool");
        return MinerJob{notify->at("params"), hex(subscribed.at("result")[1])};
    }

    void setFault(const char *kind, nlohmann::json extra = nlohmann::json::object())
    {
        // The target and kind are added to whatever the caller passed, such as a use count or a
        // delay. The fault must be set before the connection it is meant for is opened.
        extra["target"] = "pool";
        extra["kind"] = kind;
        ASSERT_EQ(probe.post(controlUrl(devnet.control(), "/fault"), extra).status, 200);
    }

    static std::int64_t paidTo(const Bytes &coinbase, const Bytes &script)
    {
        // Adds up all outputs with this script, so a payout split in two still counts in full. The
        // result is 0 if none match, and bytes that are not a transaction throw.
        std::int64_t paid = 0;
        for (const TxOut &out : Transaction::parse(coinbase).outputs)
            if (out.script == script)
                paid += out.value;
        return paid;
    }
};

TEST_F(DevnetPool, JobsPayTheMinerInFullAndAShareThatIsABlockPaysIt)
{
    LineClient miner = connectMiner();
    // The login is written out here because the test also needs the raw subscription reply and the
    // difficulty, which login() does not return.
    const nlohmann::json subscribed = miner.call("mining.subscribe", {"test-miner/1.0"});
    ASSERT_TRUE(subscribed.at("result").is_array());
    // Eight hex digits are a 4-byte extranonce1. The next value is the length the miner has to use
    // for extranonce2, which is why the arrays in these tests hold four bytes.
    EXPECT_EQ(subscribed.at("result")[1].get<std::string>().size(), 8u);
    EXPECT_EQ(subscribed.at("result")[2], 4);
    EXPECT_EQ(miner.call("mining.authorize", {alice().address(), "x"}).at("result"), true);
    const auto difficulty = miner.nextNotification("mining.set_difficulty");
    ASSERT_TRUE(difficulty);
    const auto notify = miner.nextNotification("mining.notify");
    ASSERT_TRUE(notify);
    const MinerJob job{notify->at("params"), hex(subscribed.at("result")[1])};
    EXPECT_EQ(job.params.size(), 9u);
    EXPECT_EQ(job.params[8], true);

    const Bytes extranonce2{0, 0, 0, 1};
    const Bytes coinbase = job.coinbase(extranonce2);
    EXPECT_EQ(paidTo(coinbase, scriptOf(alice())), kBlockSubsidySat);
    const Transaction parsed = Transaction::parse(coinbase);
    // The subsidy check alone would miss value sent elsewhere. Here any output that does not go to
    // the miner must be worth nothing, which still leaves room for a witness commitment.
    for (const TxOut &out : parsed.outputs)
        EXPECT_TRUE(out.script == scriptOf(alice()) || out.value == 0);

    // In test mode a share is as hard as a block: this share is both.
    const Target shareTarget = shareTargetForDifficulty(difficulty->at("params")[0].get<double>());
    // The nonce is searched against the block target, and the following assertion confirms that it
    // meets the share target too. Should the two ever differ, the test stops there instead of
    // submitting a nonce that is no share.
    const std::uint32_t nonce = job.nonceWhere(extranonce2, *targetFromBits(kTestBits), true);
    ASSERT_TRUE(hasher()->meets(job.header(extranonce2, nonce), shareTarget));
    const nlohmann::json accepted = miner.call("mining.submit", job.submitParams(alice().address(), extranonce2, nonce));
    EXPECT_EQ(accepted.at("result"), true);
    EXPECT_TRUE(accepted.at("error").is_null());

    const auto next = miner.nextNotification("mining.notify");
    ASSERT_TRUE(next) << "a new block sends a new job";
    // The clean flag tells the miner to drop its old work: that work builds on a previous hash
    // which is no longer the tip.
    EXPECT_EQ(next->at("params")[8], true);
    QUrl balance = devnet.api();
    balance.setPath("/api/mobile/balance");
    balance.setQuery("address=" + QString::fromStdString(alice().address()));
    const nlohmann::json coins = probe.get(balance).json().at("utxos");
    ASSERT_EQ(coins.size(), 1u);
    // The txid is worked out from the miner's own bytes, so this fails if the pool stored a
    // coinbase other than the one that was hashed.
    EXPECT_EQ(coins[0].at("txid"), toDisplayHex(Transaction::parse(coinbase).txid()));
    EXPECT_EQ(coins[0].at("coinbase"), true);
    EXPECT_EQ(coins[0].at("confirmations"), 1);
}

TEST_F(DevnetPool, RefusesBadSharesAndLoginsWithStratumErrors)
{
    LineClient stranger = connectMiner();
    stranger.call("mining.subscribe", nlohmann::json::array());
    const nlohmann::json refused = stranger.call("mining.authorize", {"bc1qnotours", "x"});
    EXPECT_EQ(refused.at("result"), false);
    EXPECT_THAT(refused.at("error")[1].get<std::string>(), HasSubstr("snk1 address"));
    // This connection never got past authorization. The error must be 24, unauthorized, even
    // though the submission has all five fields.
    EXPECT_EQ(stranger.call("mining.submit", {"bc1qnotours", "1", "00000000", "00000000", "00000000"}).at("error")[0], 24);

    LineClient miner = connectMiner();
    const MinerJob job = login(miner, alice().address());
    const Bytes en2{0, 0, 0, 2};
    // Each nonce has one purpose: `low` misses the share target and `good` makes a block. The
    // altered submissions below start from `good`, so the changed field is the only thing the pool
    // can object to.
    const std::uint32_t low = job.nonceWhere(en2, shareTargetForDifficulty(devnet.announcement().at("pool_difficulty").get<double>()), false);
    const std::uint32_t good = job.nonceWhere(en2, *targetFromBits(kTestBits), true);

    auto submit = [&](nlohmann::json params) { return miner.call("mining.submit", params); };
    nlohmann::json wrongJob = job.submitParams(alice().address(), en2, good);
    wrongJob[1] = "no-such-job";
    nlohmann::json shortExtranonce = job.submitParams(alice().address(), en2, good);
    // Two bytes where the subscription asked for four.
    shortExtranonce[2] = "0002";
    nlohmann::json otherTime = job.submitParams(alice().address(), en2, good);
    otherTime[3] = "00000001";
    // The worker name is a valid address, but not the one this connection authorized.
    nlohmann::json otherWorker = job.submitParams(bob().address(), en2, good);

    // Stratum's error codes: 20 for other faults, 21 for an unknown job, 23 for a hash above the
    // share target, 24 for an unauthorized worker.
    const std::pair<nlohmann::json, int> cases[] = {
        {job.submitParams(alice().address(), en2, low), 23},
        {wrongJob, 21},
        {shortExtranonce, 20},
        {otherTime, 20},
        {otherWorker, 24},
    };
    for (const auto &[params, code] : cases) {
        const nlohmann::json reply = submit(params);
        // A refused share has a null result, unlike the refused login above, whose result is
        // false.
        EXPECT_TRUE(reply.at("result").is_null()) << params.dump();
        EXPECT_EQ(reply.at("error")[0], code) << params.dump();
    }

    // Garbage gets an error and the connection stays usable.
    miner.sendRaw("this is not json\n");
    const auto error = miner.nextLine();
    ASSERT_TRUE(error);
    EXPECT_EQ(nlohmann::json::parse(*error).at("error")[0], 20);
    // The good share is kept for last because it makes a block and so ends the job the refused
    // cases rely on. It also shows that the refusals, which mostly carried the same nonce, did not
    // use it up.
    EXPECT_EQ(submit(job.submitParams(alice().address(), en2, good)).at("result"), true);

    // A line that never ends is cut off.
    miner.sendRaw(QByteArray(64 * 1024, 'x'));
    // No newline was sent, so the pool has to give up on the length alone. The next check makes
    // sure that only the connection ended, not the process.
    EXPECT_TRUE(miner.closedByPeer());
    EXPECT_TRUE(devnet.running());
}

TEST_F(DevnetPool, InjectedFaultsChangeWhatTheMinerSees)
{
    // Each fault has its own block, so its connection is closed before the next fault is armed and
    // cannot consume it.
    setFault("foreign_payout", {{"times", 1}});
    {
        LineClient miner = connectMiner();
        const MinerJob job = login(miner, alice().address());
        const Bytes coinbase = job.coinbase({0, 0, 0, 0});
        // The miner's outputs fall short of the subsidy by exactly the diverted 1,000,000 sat.
        EXPECT_EQ(paidTo(coinbase, scriptOf(alice())), kBlockSubsidySat - 1'000'000);
    }
    setFault("malformed", {{"times", 1}});
    {
        LineClient miner = connectMiner();
        // The version has seven hex digits instead of eight. It is compared as text because hex()
        // and header() would throw on an odd number of digits.
        EXPECT_EQ(login(miner, alice().address()).params[5], "2000000");
    }
    setFault("garbage", {{"times", 1}});
    {
        LineClient miner = connectMiner();
        miner.call("mining.subscribe", nlohmann::json::array());
        miner.call("mining.authorize", {alice().address(), "x"});
        // The difficulty is taken off first, so the next line is the one that stands where the job
        // would be.
        miner.nextNotification("mining.set_difficulty");
        const auto line = miner.nextLine();
        ASSERT_TRUE(line);
        // With exceptions turned off, the parser marks bad input as discarded, which is the
        // outcome wanted here.
        EXPECT_TRUE(nlohmann::json::parse(*line, nullptr, false).is_discarded());
    }
    setFault("no_notify", {{"times", 1}});
    {
        LineClient miner = connectMiner();
        miner.call("mining.subscribe", nlohmann::json::array());
        miner.call("mining.authorize", {alice().address(), "x"});
        // Had a job been due, it would have come before this reply.
        miner.call("mining.extranonce.subscribe", nlohmann::json::array());
        // Messages read while waiting for the replies are kept in the buffer. One without a method
        // falls back to an empty string, so it does not count as a job.
        for (const nlohmann::json &message : miner.takeBuffered())
            EXPECT_NE(message.value("method", ""), "mining.notify");
    }
    setFault("disconnect", {{"times", 1}});
    {
        LineClient miner = connectMiner();
        miner.call("mining.subscribe", nlohmann::json::array());
        // The login still succeeds before the connection drops, so the miner cannot mistake this
        // for a refused address.
        EXPECT_EQ(miner.call("mining.authorize", {alice().address(), "x"}).at("result"), true);
        EXPECT_TRUE(miner.closedByPeer());
    }
    constexpr int kDelayMs = 300;
    setFault("delay", {{"times", 1}, {"delay_ms", kDelayMs}});
    {
        LineClient miner = connectMiner();
        miner.call("mining.subscribe", nlohmann::json::array());
        QElapsedTimer clock;
        // Started after the subscription, so only the authorize reply is timed. There is a lower
        // bound but no upper one, so a slow machine cannot fail the check.
        clock.start();
        EXPECT_EQ(miner.call("mining.authorize", {alice().address(), "x"}).at("result"), true);
        EXPECT_GE(clock.elapsed(), kDelayMs);
    }
    // Every fault above was for one connection only.
    LineClient miner = connectMiner();
    const MinerJob job = login(miner, alice().address());
    EXPECT_EQ(paidTo(job.coinbase({0, 0, 0, 0}), scriptOf(alice())), kBlockSubsidySat);
}

} // namespace
} // namespace tamsel::devnet
