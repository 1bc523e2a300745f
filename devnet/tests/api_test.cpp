// The devnet's API as the product uses it: the real ApiClient, the wallet's
// work check and payment builder, against the devnet as a real process.
#include "support/chain_fixture.h"
#include "support/devnet_process.h"
#include "support/https_probe.h"

#include "api/client.h"
#include "api/errors.h"
#include "api/tls_trust.h"
#include "mining/work_check.h"
#include "run_task.h"
#include "wallet/spend.h"
#include "wallet/tx.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tamsel::devnet {
namespace {

using namespace testing;
using ::testing::HasSubstr;
using tamsel::testing::run;

// The order of the members matters: the devnet runs in `data`, and the probe needs the devnet's CA
// file. They are destroyed in reverse, so the client goes before the process and the process
// before its directory. Each test gets a fresh directory and process, and so starts from an empty
// chain.
class DevnetApi : public ::testing::Test {
protected:
    QTemporaryDir data;
    DevnetProcess devnet{data.path()};
    HttpsProbe probe{devnet.caFile()};
    std::unique_ptr<api::ApiClient> client;

    void SetUp() override
    {
        // The devnet serves HTTPS under its own CA, so the client can connect only once that CA is
        // trusted.
        api::TlsTrust::addExtraCaCertificate(devnet.caFile().toStdString());
        client = std::make_unique<api::ApiClient>(devnet.api().toString().toStdString());
    }

    // Mines through the control address, not through the API under test. A failed ASSERT leaves
    // only this helper; the calling test runs on and is marked as failed.
    void mine(int blocks, const std::string &address)
    {
        const HttpResult mined =
            probe.post(controlUrl(devnet.control(), "/mine"), nlohmann::json{{"blocks", blocks}, {"address", address}});
        ASSERT_EQ(mined.status, 200) << mined.body.toStdString();
    }

    // `extra` is taken by value because the target and kind are added to it. The caller puts in
    // the rest, such as `times` or `delay_ms`.
    void setFault(const char *target, const char *kind, nlohmann::json extra = nlohmann::json::object())
    {
        extra["target"] = target;
        extra["kind"] = kind;
        ASSERT_EQ(probe.post(controlUrl(devnet.control(), "/fault"), extra).status, 200);
    }

    // A coinbase of alice's with exactly the confirmations to be spent in the next block.
    void matureCoinForAlice()
    {
        mine(1, alice().address());
        // A coin's own block is its first confirmation, so 99 blocks on top bring it to the 100 it
        // needs.
        mine(static_cast<int>(kCoinbaseMaturity) - 1, devnet.sinkAddress());
    }

    // The broadcast's refusal: its HTTP status and "error" text.
    std::pair<std::optional<int>, std::string> refusal(const std::string &hex)
    {
        // An accepted broadcast returns no status and the text "accepted", so a case that should
        // have been refused fails its comparison with 400.
        try {
            run(client->broadcast(hex));
        } catch (const api::ApiException &e) {
            return {e.status(), e.message()};
        }
        return {std::nullopt, "accepted"};
    }

    // Makes one scan over a million nonces from 0. `value()` throws if none of them meets the
    // target, so this works only with the devnet's easy target.
    static std::uint32_t solve(const api::WorkUnit &work)
    {
        HeaderBytes header{};
        const Bytes bytes = mining::hexBytes(work.headerHex);
        std::copy(bytes.begin(), bytes.end(), header.begin());
        Target target{};
        const Bytes targetBytes = mining::hexBytes(work.targetHex);
        std::copy(targetBytes.begin(), targetBytes.end(), target.begin());
        return hasher()->scan(header, target, 0, 1'000'000).nonce.value();
    }
};

// Follows one block from the work request to a spendable coin, and compares the devnet's answers
// with what the wallet works out for itself.
TEST_F(DevnetApi, WorkPassesTheWalletsCheckAndItsBlockPaysTheWallet)
{
    const Bytes aliceScript = mining::scriptForAddress(alice().address()).value();
    const api::WorkUnit work = run(client->work(alice().address()));
    // checkWork returns nothing when the work is in order and a reason otherwise. Checking the
    // same unit against bob's script shows that the pass depends on who is paid.
    EXPECT_EQ(mining::checkWork(work, aliceScript), std::nullopt);
    EXPECT_EQ(mining::checkWork(work, mining::scriptForAddress(bob().address()).value()),
              "coinbase does not pay this wallet");
    EXPECT_EQ(work.height, 1);
    EXPECT_EQ(work.rewardSat, kBlockSubsidySat);

    const std::uint32_t nonce = solve(work);
    const api::SubmitResult accepted = run(client->submit(work.workId, nonce));
    EXPECT_TRUE(accepted.accepted) << accepted.reason.value_or("");
    // The block just accepted has moved the chain on, so the same unit of work with the same nonce
    // is now stale.
    const api::SubmitResult again = run(client->submit(work.workId, nonce));
    EXPECT_FALSE(again.accepted);
    EXPECT_THAT(again.reason.value_or(""), HasSubstr("stale"));

    api::BalanceInfo balance = run(client->balance(alice().address()));
    ASSERT_EQ(balance.utxos.size(), 1u);
    // This refers into `balance.utxos` and dangles once `balance` is assigned again below; from
    // there on the coin is read through `front()`.
    const api::Utxo &coin = balance.utxos.front();
    EXPECT_EQ(coin.txid, mining::coinbaseTxid(work.coinbaseHex));
    EXPECT_TRUE(coin.coinbase);
    EXPECT_EQ(coin.height, 1);
    EXPECT_EQ(coin.confirmations, 1);
    EXPECT_TRUE(coin.blocktime.has_value());
    EXPECT_EQ(balance.inconsistency(), std::nullopt);
    EXPECT_EQ(balance.immatureSat(), kBlockSubsidySat);
    // One confirmation of the 100 is there, so 99 are left. After the next 99 blocks nothing is
    // waiting and the value is empty.
    EXPECT_EQ(balance.nextUnlockConfirmations(), 99);

    mine(99, devnet.sinkAddress());
    balance = run(client->balance(alice().address()));
    EXPECT_EQ(balance.utxos.front().confirmations, 100);
    EXPECT_EQ(balance.spendableSat(), kBlockSubsidySat);
    EXPECT_EQ(balance.nextUnlockConfirmations(), std::nullopt);
    EXPECT_EQ(balance.inconsistency(), std::nullopt);
}

// Sends 10 coins from alice to bob and looks at both stages, waiting in the mempool and mined.
TEST_F(DevnetApi, WalletPaymentIsAcceptedWaitsAndIsMined)
{
    matureCoinForAlice();
    const api::BalanceInfo before = run(client->balance(alice().address()));
    const wallet::SpendPlan plan =
        wallet::buildSpend(10 * kCoin, before.feerateSatVb, false, bob().address(), before.utxos, alice());
    EXPECT_EQ(run(client->broadcast(plan.hex)), plan.txid);
    EXPECT_EQ(run(client->broadcast(plan.hex)), plan.txid) << "a repeated broadcast is harmless";

    // While it waits: alice sees her change unconfirmed, bob his payment.
    const api::BalanceInfo waiting = run(client->balance(alice().address()));
    // Her only coin went into the payment, so the one entry left is the change, and it carries the
    // payment's txid.
    ASSERT_EQ(waiting.utxos.size(), 1u);
    EXPECT_EQ(waiting.utxos.front().txid, plan.txid);
    EXPECT_EQ(waiting.utxos.front().confirmations, 0);
    // The subsidy less 10 coins and the fee is the change. The sum includes it although it has 0
    // confirmations.
    EXPECT_EQ(waiting.confirmedSat(), kBlockSubsidySat - 10 * kCoin - plan.fee);
    EXPECT_EQ(waiting.inconsistency(), std::nullopt);

    mine(1, devnet.sinkAddress());
    const api::BalanceInfo paid = run(client->balance(bob().address()));
    ASSERT_EQ(paid.utxos.size(), 1u);
    EXPECT_EQ(paid.utxos.front().txid, plan.txid);
    EXPECT_EQ(paid.utxos.front().valueSat, 10 * kCoin);
    EXPECT_EQ(paid.utxos.front().confirmations, 1);
    EXPECT_FALSE(paid.utxos.front().coinbase);
    EXPECT_EQ(paid.spendableSat(), 10 * kCoin);
    // The block must also have taken the payment out of the mempool.
    EXPECT_TRUE(probe.get(controlUrl(devnet.control(), "/state")).json().at("mempool").empty());
}

// Each refused transaction is wrong in one respect, so that the message shows which check caught
// it. The valid plan is built first and sent last, to prove that the refusals did not use up its
// coin.
TEST_F(DevnetApi, BroadcastRefusalsSayWhyWithStatus400)
{
    mine(1, alice().address());
    const api::BalanceInfo fresh = run(client->balance(alice().address()));
    // Copied, not referenced, and read while the coin has one confirmation. Its txid and value
    // stay the same as it matures.
    const api::Utxo youngCoin = fresh.utxos.front();
    mine(static_cast<int>(kCoinbaseMaturity) - 1, devnet.sinkAddress());
    const api::BalanceInfo mature = run(client->balance(alice().address()));

    const wallet::SpendPlan plan =
        wallet::buildSpend(10 * kCoin, mature.feerateSatVb, false, bob().address(), mature.utxos, alice());
    Transaction tampered = Transaction::parse(mining::hexBytes(plan.hex));
    // One flipped bit inside the signature; the transaction still parses and reaches the signature
    // check.
    tampered.inputs[0].witness[0][12] ^= 0x01;

    const Spendable coin{OutPoint{*parseDisplayHex(youngCoin.txid), 0}, youngCoin.valueSat};
    // Spends a mature coin with a valid key but pays out 1 sat more than it brings in.
    const Transaction overspend = signedSpend(alice(), {coin}, {TxOut{coin.value + 1, scriptOf(bob())}});

    mine(1, alice().address());
    const api::BalanceInfo later = run(client->balance(alice().address()));
    // Alice now has an old coin and one from the block just mined. `back()` relies on the newest
    // being listed last.
    const api::Utxo &newest = later.utxos.back();
    const Spendable immature{OutPoint{*parseDisplayHex(newest.txid), 0}, newest.valueSat};
    // The 10,000 sat left over are an ample fee, so immaturity is the only ground for refusal.
    const Transaction tooEarly = signedSpend(alice(), {immature}, {TxOut{immature.value - 10'000, scriptOf(bob())}});

    // The last two never become a transaction: "zz" is not hex, and the other is valid hex but
    // stops after 7 bytes.
    const std::pair<std::string, const char *> cases[] = {
        {toHex(tampered.serialize()), "signature"},
        {toHex(overspend.serialize()), "are more than the inputs"},
        {toHex(tooEarly.serialize()), "not mature yet"},
        {"zz", "hex"},
        {"02000000000100", "cannot be read"},
    };
    for (const auto &[hex, reason] : cases) {
        const auto [status, message] = refusal(hex);
        EXPECT_EQ(status, 400) << reason;
        EXPECT_THAT(message, HasSubstr(reason));
    }

    // Once mined, the plan's input is gone, so sending it again is an error, unlike a repeat while
    // it still waits in the mempool.
    EXPECT_EQ(run(client->broadcast(plan.hex)), plan.txid);
    mine(1, devnet.sinkAddress());
    const auto [status, message] = refusal(plan.hex);
    EXPECT_EQ(status, 400);
    EXPECT_THAT(message, HasSubstr("does not exist or is already spent"));
}

// Sets one fault at a time and checks the words the user would read. `times` is 1 throughout, so a
// fault is used up by the request that follows it and cannot leak into the next check.
TEST_F(DevnetApi, InjectedFaultsReachTheClientAsItsOwnFailures)
{
    const Bytes aliceScript = mining::scriptForAddress(alice().address()).value();
    setFault("work", "foreign_payout", {{"times", 1}});
    EXPECT_EQ(mining::checkWork(run(client->work(alice().address())), aliceScript),
              "coinbase pays 1000000 sat to another script");

    // Takes a callable instead of a started request, so an exception thrown while the request is
    // being made is caught as well.
    auto failure = [&](auto &&request) -> std::string {
        try {
            run(request());
        } catch (const std::exception &e) {
            return api::humanApiError(e);
        }
        return "no failure";
    };
    auto work = [&] { return client->work(alice().address()); };
    auto balance = [&] { return client->balance(alice().address()); };

    setFault("work", "malformed", {{"times", 1}});
    EXPECT_EQ(failure(work), "server sent a malformed block header");
    setFault("balance", "status_429", {{"times", 1}});
    EXPECT_EQ(failure(balance), "The server is busy right now. Trying again shortly.");
    // An HTML page with status 503 reads as the wrong kind of server, while the status 500 below
    // passes on the devnet's own error text.
    setFault("balance", "status_503_html", {{"times", 1}});
    EXPECT_EQ(failure(balance),
              "That server address does not answer like a Tamsel server. Check the API server setting.");
    setFault("balance", "status_500", {{"times", 1}});
    EXPECT_EQ(failure(balance), "The devnet was told to fail this request.");
    setFault("submit", "malformed", {{"times", 1}});
    EXPECT_EQ(failure([&] { return client->submit("any", 1); }),
              "Could not reach the server. Check the internet connection.");

    // The answer comes after 2000 ms and this client gives up after 300, a wide enough gap for a
    // slow machine. It is a separate client, so the fixture's keeps its usual timeout.
    setFault("balance", "delay", {{"times", 1}, {"delay_ms", 2000}});
    api::ApiClient impatient(devnet.api().toString().toStdString(), std::chrono::milliseconds(300));
    EXPECT_EQ(failure([&] { return impatient.balance(alice().address()); }),
              "The server took too long to answer. Trying again shortly.");
}

} // namespace
} // namespace tamsel::devnet
