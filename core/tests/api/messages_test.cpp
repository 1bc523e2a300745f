/*
 * Checks how JSON replies from the server become typed messages, and which error each kind of
 * damage leads to. Each reader with a refusal table has a builder for one valid reply; a table row
 * spoils a copy of it, and expectRefusals runs the reader on that copy and compares the outcome
 * with the row. Some rows spoil two fields at once and so pin the order of the checks. Other tests
 * cover values a reader must still accept, and the figures BalanceInfo works out from its coins.
 */
#include "api/errors.h"
#include "api/messages.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace tamsel::api {
namespace {

using nlohmann::json;

// One constant is lower-case hex and the other upper-case, so the valid replies pass only while
// the readers take both. The tests also compare hashes that were read with these constants, so a
// reader must keep the letter case it was sent.
const std::string kTxid(64, 'a');
const std::string kHash(64, 'B');

// Height 990 with 11 confirmations fits the chain height 1000 in validBalance: 1000 - 990 + 1 =
// 11.
json validCoin()
{
    return {{"txid", kTxid}, {"vout", 1}, {"value_sat", 5000}, {"height", 990},
            {"confirmations", 11}, {"coinbase", false}, {"blocktime", 1700000000}};
}

json validBalance()
{
    return {{"height", 1000}, {"feerate_sat_vb", 2}, {"confirmed_sat", 5000}, {"utxos", json::array({validCoin()})}};
}

// The header is 160 hex digits, which is 80 bytes, and the target 64 digits, which is 32 bytes.
// The reward does not fit in 32 bits, so a reader that narrowed it would fail the test that
// compares the fields.
json validWork()
{
    return {{"work_id", "w-1"},
            {"header_hex", std::string(160, '0')},
            {"target_hex", std::string(64, 'f')},
            {"height", 7},
            {"prev_hash", kHash},
            {"reward_sat", 5000000000LL},
            {"refresh_sec", 30},
            {"coinbase_hex", "01000000"},
            {"merkle_branch", json::array({kHash})}};
}

json validSubmit()
{
    return {{"accepted", true}, {"height", 7}, {"block_hash", kHash}, {"reason", nullptr}};
}

// One way of spoiling a valid reply, and what the reader must say about it.
struct Row {
    const char *name;
    // Changes the reply in place; it may replace the whole value, not just one key.
    std::function<void(json &)> spoil;
    std::optional<std::string> message; // none: a ReplyShapeError
};

// The reader is a template parameter so that lambdas returning different message types fit; what
// they return is dropped. In the branch that expects a message, an exception other than
// ApiException is not caught here and ends the whole test at that row.
template <typename Reader>
void expectRefusals(const json &valid, const std::vector<Row> &rows, Reader read)
{
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own copy. Without it the damage from one row would still be there in
        // the next, and a later row could pass for the wrong reason.
        json reply = valid;
        row.spoil(reply);
        if (row.message) {
            try {
                read(reply);
                // This failure does not stop the function, so the remaining rows are still tried.
                ADD_FAILURE() << "accepted";
            } catch (const ApiException &error) {
                EXPECT_EQ(error.message(), *row.message);
                // A refusal that comes from the body alone carries no status.
                EXPECT_EQ(error.status(), std::nullopt);
            }
        } else {
            EXPECT_THROW(read(reply), ReplyShapeError);
        }
    }
}

// The value is captured by copy and can be reused, but the key is kept as a bare pointer, so it
// must outlive the row. String literals do. A key that is absent is added.
auto set(const char *key, json value)
{
    return [key, value](json &reply) { reply[key] = value; };
}

// Removes the key altogether, which is not the same as setting it to null: some readers accept
// null, and others need the key. Erasing a key that is not there does nothing.
auto drop(const char *key)
{
    return [key](json &reply) { reply.erase(key); };
}

TEST(Messages, CoinReaderRefusals)
{
    const std::string coinId = "server sent a malformed coin id";
    const std::string coinList = "server sent a malformed coin list";
    // Numbers must be JSON integers: 1.0, true and "1" are all refused for vout although each
    // could be converted to 1. The value limit is tested one above 2e17, and 18446744073709551615
    // would turn into -1 if it were cast to int64 unchecked. Every field after the txid shares one
    // message.
    const std::vector<Row> rows = {
        {"txid missing", drop("txid"), coinId},
        {"txid a number", set("txid", 12), coinId},
        {"txid 63 digits", set("txid", std::string(63, 'a')), coinId},
        {"txid not hex", set("txid", std::string(63, 'a') + "g"), coinId},
        {"txid checked before vout", [](json &c) { c["txid"] = 1; c["vout"] = -1; }, coinId},
        {"vout negative", set("vout", -1), coinList},
        {"vout a float", set("vout", 1.0), coinList},
        {"vout a truth value", set("vout", true), coinList},
        {"vout a text", set("vout", "1"), coinList},
        {"value negative", set("value_sat", -1), coinList},
        {"value above 2e17", set("value_sat", 200000000000000001LL), coinList},
        {"value above int64", set("value_sat", 18446744073709551615ULL), coinList},
        {"height missing", drop("height"), coinList},
        {"height negative", set("height", -5), coinList},
        {"confirmations negative", set("confirmations", -1), coinList},
        {"coinbase a number", set("coinbase", 1), coinList},
        {"blocktime zero", set("blocktime", 0), coinList},
        {"blocktime a text", set("blocktime", "1700000000"), coinList},
        {"not an object", [](json &c) { c = json::array(); }, std::nullopt},
    };
    expectRefusals(validCoin(), rows, [](const json &j) { return Utxo::fromJson(j); });
}

TEST(Messages, CoinReaderDefaultsAndLimits)
{
    json coin = validCoin();
    // A missing coinbase flag reads as true, so such a coin has to wait like a mining reward and
    // is not shown as spendable too early.
    coin.erase("coinbase");
    coin["blocktime"] = nullptr;
    // Exactly 2e17 is accepted; the refusal table has the value one higher.
    coin["value_sat"] = 200000000000000000LL;
    coin["txid"] = std::string(32, 'A') + std::string(32, 'f');
    const Utxo read = Utxo::fromJson(coin);
    EXPECT_TRUE(read.coinbase);
    EXPECT_EQ(read.blocktime, std::nullopt);
    EXPECT_EQ(read.valueSat, 200000000000000000LL);

    // The two ways of leaving a field out are swapped here: the flag is now null and the time
    // missing, so both fields are tried with both.
    coin["coinbase"] = nullptr;
    coin.erase("blocktime");
    EXPECT_TRUE(Utxo::fromJson(coin).coinbase);
    coin["coinbase"] = false;
    EXPECT_FALSE(Utxo::fromJson(coin).coinbase);
}

TEST(Messages, BalanceReaderRefusals)
{
    const std::string balance = "server sent a malformed balance";
    json tooMany = json::array();
    // The loop runs up to and including kMaxUtxos, which makes one entry too many. The entries are
    // plain numbers, so a reader that looked at them before counting would throw ReplyShapeError
    // and not give the balance message.
    for (std::size_t i = 0; i <= kMaxUtxos; ++i)
        tooMany.push_back(0);
    // An error inside a coin keeps the coin reader's own message, while damage to the balance
    // itself gives the balance message. 9223372036854775808 is one above the largest int64.
    const std::vector<Row> rows = {
        {"height missing", drop("height"), balance},
        {"height negative", set("height", -1), balance},
        {"height a float", set("height", 1000.0), balance},
        {"feerate a text", set("feerate_sat_vb", "2"), balance},
        {"feerate above int64", set("feerate_sat_vb", 9223372036854775808ULL), balance},
        {"total missing", drop("confirmed_sat"), balance},
        {"utxos an object", set("utxos", json::object()), balance},
        {"utxos too many (checked before the entries)", set("utxos", tooMany), balance},
        {"a bad coin names the coin", [](json &b) { b["utxos"][0]["vout"] = -1; }, "server sent a malformed coin list"},
        {"an entry that is not an object", set("utxos", json::array({7})), std::nullopt},
        {"coins sum above 2e17",
         [](json &b) {
             // Each coin is within its own limit, so only the sum can be refused: 1e17 + 1e17 +
             // 5000 is 5000 above 2e17.
             json coin = validCoin();
             coin["value_sat"] = 100000000000000000LL;
             b["utxos"] = json::array({coin, coin, validCoin()});
         },
         balance},
        {"not an object", [](json &b) { b = 5; }, std::nullopt},
    };
    expectRefusals(validBalance(), rows, [](const json &j) { return BalanceInfo::fromJson(j); });
}

// Fee rate and reported total may be negative, unlike the height. The reported total is kept only
// as the server's claim: it is -1 here, yet confirmedSat() adds up the coins and gets 2e17, which
// is exactly the limit and still allowed.
TEST(Messages, BalanceAcceptsNegativeFeeAndTotalAndExactLimits)
{
    json reply = validBalance();
    reply["feerate_sat_vb"] = -3;
    reply["confirmed_sat"] = -1;
    json coin = validCoin();
    coin["value_sat"] = 100000000000000000LL;
    reply["utxos"] = json::array({coin, coin});
    const BalanceInfo info = BalanceInfo::fromJson(reply);
    EXPECT_EQ(info.feerateSatVb, -3);
    EXPECT_EQ(info.reportedSat, -1);
    EXPECT_EQ(info.confirmedSat(), kMaxReportedSat);
}

// Fills the struct directly and so goes round the reader's checks. The height can stay 0 in
// BalanceFigures, because the numbers expected there follow from value, confirmations and the
// coinbase flag alone.
Utxo coin(int64_t value, int64_t confirmations, bool coinbase, int64_t height = 0)
{
    Utxo u;
    u.txid = kTxid;
    u.valueSat = value;
    u.confirmations = confirmations;
    u.coinbase = coinbase;
    u.height = height;
    return u;
}

// An ordinary coin can be spent from 1 confirmation on, a coinbase coin from 100. Coins below
// their limit count as immature, and the next unlock is the smallest number of confirmations that
// one of them still needs.
TEST(Messages, BalanceFigures)
{
    // With no coins the sums are 0, and there is no next unlock at all, which differs from an
    // unlock in 0 confirmations.
    BalanceInfo info;
    EXPECT_EQ(info.confirmedSat(), 0);
    EXPECT_EQ(info.spendableSat(), 0);
    EXPECT_EQ(info.immatureSat(), 0);
    EXPECT_EQ(info.nextUnlockConfirmations(), std::nullopt);
    EXPECT_EQ(info.inconsistency(), std::nullopt);

    // A coin without a coinbase flag counts as coinbase: 5 confirmations leave 95 to go.
    json unflagged = validCoin();
    unflagged.erase("coinbase");
    unflagged["confirmations"] = 5;
    info.utxos = {Utxo::fromJson(unflagged)};
    EXPECT_EQ(info.spendableSat(), 0);
    EXPECT_EQ(info.immatureSat(), 5000);
    EXPECT_EQ(info.nextUnlockConfirmations(), 95);

    // Spendable is 300 + 1000 = 1300 and immature is 20 + 4000 = 4020. The coin of 20 needs 1 more
    // confirmation and the coin of 4000 needs 40, so the next unlock is 1.
    info.utxos = {coin(300, 3, false), coin(20, 0, false), coin(1000, 100, true), coin(4000, 60, true)};
    EXPECT_EQ(info.confirmedSat(), 5320);
    EXPECT_EQ(info.spendableSat(), 1300);
    EXPECT_EQ(info.immatureSat(), 4020);
    EXPECT_EQ(info.nextUnlockConfirmations(), 1);
}

// A coin in block h of a chain of height H should have H - h + 1 confirmations. Here that is 1000
// - 990 + 1 = 11, so 10 to 12 pass and 13 does not. The listed coins must also add up to the
// reported total, 10 + 5 = 15.
TEST(Messages, Inconsistency)
{
    BalanceInfo info;
    info.height = 1000;
    info.utxos = {coin(10, 11, false, 990), coin(5, 0, false, 0)}; // 0 confirmations are never tested
    info.reportedSat = 15;
    EXPECT_EQ(info.inconsistency(), std::nullopt);

    info.utxos[0].confirmations = 12; // off by one is tolerated
    EXPECT_EQ(info.inconsistency(), std::nullopt);
    info.utxos[0].confirmations = 10;
    EXPECT_EQ(info.inconsistency(), std::nullopt);
    info.utxos[0].confirmations = 13;
    EXPECT_EQ(info.inconsistency(), "confirmation counts do not match the chain height");

    // The first coin still has 13 confirmations, so both faults are present and the order of the
    // two checks decides the message.
    info.reportedSat = 16; // the total is reported first
    EXPECT_EQ(info.inconsistency(), "the reported total does not match the coins listed");

    // Extreme values must not overflow into a false "consistent".
    info.reportedSat = 15;
    // The total is right again, so the confirmation check is reached. The difference to be judged
    // is close to 2 to the 64th and does not fit in an int64.
    info.height = 0;
    info.utxos[0].height = std::numeric_limits<int64_t>::max();
    info.utxos[0].confirmations = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(info.inconsistency(), "confirmation counts do not match the chain height");
}

TEST(Messages, WorkReaderRefusalsInOrder)
{
    // Only rows that spoil two fields prove an order: header_hex is looked for before target_hex,
    // and both must be present before the shape of the header is judged. An absent or empty hex
    // field is reported as not sent, one with the wrong length or digits as malformed. A branch
    // that is missing, not a list or longer than 64 entries shares one message.
    const std::vector<Row> rows = {
        {"header missing", drop("header_hex"), "server sent no header_hex"},
        {"header empty", set("header_hex", ""), "server sent no header_hex"},
        {"header before target", [](json &w) { w["header_hex"] = 1; w.erase("target_hex"); }, "server sent no header_hex"},
        {"target a number", set("target_hex", 5), "server sent no target_hex"},
        {"target empty before header shape", [](json &w) { w["header_hex"] = "zz"; w["target_hex"] = ""; },
         "server sent no target_hex"},
        {"header 158 digits", set("header_hex", std::string(158, '0')), "server sent a malformed block header"},
        {"header not hex", set("header_hex", std::string(159, '0') + "x"), "server sent a malformed block header"},
        {"target 66 digits", set("target_hex", std::string(66, 'f')), "server sent a malformed target"},
        {"coinbase missing", drop("coinbase_hex"), "server sent no coinbase_hex"},
        {"coinbase empty", set("coinbase_hex", ""), "server sent no coinbase_hex"},
        {"coinbase odd", set("coinbase_hex", "010"), "server sent a malformed coinbase"},
        {"coinbase 2002 digits", set("coinbase_hex", std::string(2002, '0')), "server sent a malformed coinbase"},
        {"coinbase not hex", set("coinbase_hex", "0g"), "server sent a malformed coinbase"},
        {"branch missing (old server)", drop("merkle_branch"), "server sent no payout proof (needs API v2)"},
        {"branch a text", set("merkle_branch", kHash), "server sent no payout proof (needs API v2)"},
        {"branch of 65", set("merkle_branch", json(std::vector<std::string>(65, kHash))),
         "server sent no payout proof (needs API v2)"},
        {"branch entry short", set("merkle_branch", json::array({kHash, "ab"})), "server sent a malformed merkle branch"},
        {"branch entry a number", set("merkle_branch", json::array({1})), "server sent a malformed merkle branch"},
        {"prev hash missing", drop("prev_hash"), "server sent no prev_hash"},
        {"prev hash not hex", set("prev_hash", std::string(64, 'z')), "server sent a malformed previous block hash"},
        {"height a float", set("height", 7.0), "server sent a bad height"},
        {"height above int64", set("height", 9223372036854775808ULL), "server sent a bad height"},
        {"reward a text", set("reward_sat", "5"), "server sent a bad reward_sat"},
        {"refresh a text", set("refresh_sec", "30"), "server sent a bad refresh_sec"},
        {"refresh a truth value", set("refresh_sec", true), "server sent a bad refresh_sec"},
        {"height negative", set("height", -1), "server sent an impossible height or reward"},
        {"reward zero", set("reward_sat", 0), "server sent an impossible height or reward"},
        {"work id missing", drop("work_id"), "server sent no work_id"},
        {"work id empty", set("work_id", ""), "server sent no work_id"},
        {"work id a number", set("work_id", 12), "server sent no work_id"},
        {"not an object", [](json &w) { w = json::array(); }, std::nullopt},
    };
    expectRefusals(validWork(), rows, [](const json &j) { return WorkUnit::fromJson(j); });
}

TEST(Messages, WorkReaderKeepsFieldsAndClampsRefresh)
{
    json reply = validWork();
    // An empty branch is valid: a block with no transaction besides its coinbase has no sibling
    // hashes to list. It must not be confused with a missing branch, which is refused.
    reply["merkle_branch"] = json::array();
    // 2000 digits is the longest coinbase accepted; the table above refuses 2002.
    reply["coinbase_hex"] = std::string(2000, 'A');
    const WorkUnit work = WorkUnit::fromJson(reply);
    EXPECT_EQ(work.workId, "w-1");
    EXPECT_EQ(work.height, 7);
    EXPECT_EQ(work.rewardSat, 5000000000LL);
    EXPECT_EQ(work.refreshSec, 30);
    EXPECT_EQ(work.prevHash, kHash);
    EXPECT_TRUE(work.merkleBranch.empty());
    EXPECT_EQ(work.coinbaseHex.size(), 2000u);

    // A refresh time outside 5 to 300 is moved to the nearer limit and the work is kept: -40
    // becomes 5 and 3600 becomes 300. Only a value of the wrong type is refused.
    const std::pair<int64_t, int64_t> clamps[] = {{1, 5}, {-40, 5}, {5, 5}, {300, 300}, {3600, 300}};
    for (const auto &[given, kept] : clamps) {
        reply["refresh_sec"] = given;
        EXPECT_EQ(WorkUnit::fromJson(reply).refreshSec, kept) << given;
    }
}

TEST(Messages, SubmitReaderShapes)
{
    const SubmitResult ok = SubmitResult::fromJson(validSubmit());
    EXPECT_TRUE(ok.accepted);
    EXPECT_EQ(ok.blockHash, kHash);
    EXPECT_EQ(ok.reason, std::nullopt);

    json refused = validSubmit();
    refused["accepted"] = false;
    refused["reason"] = "stale";
    EXPECT_EQ(SubmitResult::fromJson(refused).reason, "stale");
    // A missing reason and a null one both read as no reason, but a reason that is not text is a
    // shape error.
    refused.erase("reason");
    EXPECT_EQ(SubmitResult::fromJson(refused).reason, std::nullopt);

    // Here every kind of damage is a ReplyShapeError with no message of its own, unlike in the
    // work reader.
    const std::vector<Row> rows = {
        {"accepted missing", drop("accepted"), std::nullopt},
        {"accepted a number", set("accepted", 1), std::nullopt},
        {"height missing", drop("height"), std::nullopt},
        {"height a float", set("height", 7.5), std::nullopt},
        {"block hash missing", drop("block_hash"), std::nullopt},
        {"reason a number", set("reason", 3), std::nullopt},
        {"an array", [](json &s) { s = json::array(); }, std::nullopt},
    };
    expectRefusals(validSubmit(), rows, [](const json &j) { return SubmitResult::fromJson(j); });
}

TEST(Messages, BroadcastTxid)
{
    EXPECT_EQ(broadcastTxidFromJson({{"txid", kTxid}}), kTxid);
    EXPECT_THROW(broadcastTxidFromJson(json::object()), ReplyShapeError);
    EXPECT_THROW(broadcastTxidFromJson({{"txid", 5}}), ReplyShapeError);
}

} // namespace
} // namespace tamsel::api
