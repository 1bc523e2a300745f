/*
 * Builds spends from made-up coins and checks the signed bytes as well as the reported figures. A
 * small parser reads each transaction back, and expectValidlySigned then restores the spent values
 * and verifies every signature with secp256k1. A table of cases fixes the fees, the change rule,
 * coin maturity and the exact messages shown to the user. Separate tests cover coin choice,
 * address forms and the difference between a user error and malformed coin data.
 */
#include "vectors.h"
#include "wallet/spend.h"
#include "wallet/tx.h"

#include <gtest/gtest.h>
#include <secp256k1.h>

#include <numeric>
#include <variant>

namespace tamsel::wallet {
namespace {

using testing::fromHex;

constexpr const char *kRecipient = "snk1qw508d6qejxtdg4y5r3zarvary0c5xw7k0hcsa9";
// The script is 00 for witness version 0, 14 for a push of 20 bytes, and then the key hash that
// the address above encodes.
constexpr const char *kRecipientScript = "0014751e76e8199196d454941c45d1b3a323f1433bd6";

const Wallet &testWallet()
{
    // Created on first use and shared, so the seed derivation runs once and not for every case.
    static const Wallet wallet = Wallet::fromMnemonic(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
    return wallet;
}

// The defaults describe a mined coin that is just mature. Tests with several coins pass a
// different n for each, which sets both the id and the output index.
api::Utxo coin(std::int64_t value, std::int64_t confirmations = 100, bool coinbase = true, int n = 0)
{
    api::Utxo c;
    // Gives 64 hex characters for n from 0 to 15: n = 2 ends in "02". Keep n in that range, since
    // an id must have exactly this length.
    c.txid = std::string(62, 'a') + (n < 16 ? "0" : "") + "0123456789abcdef"[n % 16];
    c.vout = n;
    c.valueSat = value;
    c.confirmations = confirmations;
    c.coinbase = coinbase;
    return c;
}

// Reads a signed segwit transaction back from its wire form.
struct ParsedTx {
    Transaction tx;
    // Signature and public key for each input, in the same order as tx.inputs.
    std::vector<std::pair<Bytes, Bytes>> witnesses;
};

// Accepts only the shape this wallet should produce and throws on anything else, so a passing
// parse already shows empty script signatures, two-item witnesses and no trailing bytes.
ParsedTx parse(const Bytes &b)
{
    std::size_t at = 0;
    const auto take = [&](std::size_t n) {
        if (at + n > b.size())
            throw std::runtime_error("truncated transaction");
        Bytes out(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return out;
    };
    // Reads little-endian numbers by starting at the last byte: 01 02 becomes 0x0201, or 513.
    const auto le = [](const Bytes &x) {
        std::uint64_t v = 0;
        for (std::size_t i = x.size(); i-- > 0;)
            v = v << 8 | x[i];
        return v;
    };
    // Reads the variable-length count that precedes lists and scripts. Values below 0xFD are a
    // single byte, while FD 2C 01 means 300.
    const auto count = [&] {
        const std::uint8_t first = take(1)[0];
        if (first == 0xFD)
            return le(take(2));
        if (first == 0xFE)
            return le(take(4));
        // The cast keeps every return of this lambda at the same type, which its deduced return
        // type requires.
        return std::uint64_t(first);
    };
    ParsedTx p;
    p.tx.version = static_cast<std::int32_t>(le(take(4)));
    // In the segwit form these two bytes stand where the input count would be; without them there
    // would be no witness data to read.
    if (take(2) != Bytes{0x00, 0x01})
        throw std::runtime_error("no witness marker");
    for (std::uint64_t n = count(); n > 0; --n) {
        TxIn in;
        Bytes id = take(32);
        // The wire holds transaction ids in the reverse of the byte order used for display, and
        // api::Utxo uses the displayed one.
        std::reverse(id.begin(), id.end());
        in.txid = bytesToHex(id);
        in.vout = static_cast<std::uint32_t>(le(take(4)));
        if (count() != 0)
            throw std::runtime_error("script signature is not empty");
        in.sequence = static_cast<std::uint32_t>(le(take(4)));
        p.tx.inputs.push_back(in);
    }
    for (std::uint64_t n = count(); n > 0; --n) {
        TxOut out;
        out.value = static_cast<std::int64_t>(le(take(8)));
        out.script = take(count());
        p.tx.outputs.push_back(out);
    }
    for (std::size_t i = 0; i < p.tx.inputs.size(); ++i) {
        if (count() != 2)
            throw std::runtime_error("witness is not two items");
        // Signature and key are read in separate statements because each read advances the
        // position, and the order of evaluation within one call would not be fixed.
        Bytes sig = take(count());
        Bytes pub = take(count());
        p.witnesses.emplace_back(std::move(sig), std::move(pub));
    }
    p.tx.lockTime = static_cast<std::uint32_t>(le(take(4)));
    if (at != b.size())
        throw std::runtime_error("trailing bytes");
    return p;
}

// Checks every signature of a plan against the coins it spends.
void expectValidlySigned(const SpendPlan &plan, const std::vector<api::Utxo> &coins)
{
    // Not const, because the value and previous script of each input are missing from the wire
    // form and are filled in below.
    ParsedTx p = parse(fromHex(plan.hex));
    EXPECT_EQ(p.tx.version, 2);
    EXPECT_EQ(p.tx.lockTime, 0u);
    // Recomputed from the parsed fields, so the reported id must belong to the bytes that would be
    // sent.
    EXPECT_EQ(p.tx.txid(), plan.txid);
    std::int64_t in = 0;
    for (TxIn &input : p.tx.inputs) {
        const auto c = std::find_if(coins.begin(), coins.end(), [&](const api::Utxo &u) {
            return u.txid == input.txid && u.vout == input.vout;
        });
        ASSERT_NE(c, coins.end());
        // This sequence number signals that the transaction may be replaced by one with a higher
        // fee.
        EXPECT_EQ(input.sequence, 0xFFFFFFFDu);
        // The segwit digest commits to the value and script of the coin being spent, so both must
        // be set before sighash is called in the second loop.
        input.value = c->valueSat;
        input.prevScript = p2wpkhScript(testWallet().keyHash());
        in += c->valueSat;
    }
    std::int64_t out = 0;
    for (const TxOut &o : p.tx.outputs)
        out += o.value;
    // A transaction has no fee field; the fee is whatever the outputs leave over from the inputs.
    EXPECT_EQ(in - out, plan.fee);
    EXPECT_EQ(p.tx.outputs[0].value, plan.amount);

    for (std::size_t i = 0; i < p.tx.inputs.size(); ++i) {
        const auto &[sig, pub] = p.witnesses[i];
        EXPECT_EQ(pub, testWallet().publicKey());
        // The last byte is the hash type and not part of the DER signature, which is why the
        // parser below gets one byte less.
        ASSERT_EQ(sig.back(), kSighashAll);
        secp256k1_ecdsa_signature s;
        secp256k1_pubkey key;
        ASSERT_TRUE(secp256k1_ecdsa_signature_parse_der(secp256k1_context_static, &s, sig.data(), sig.size() - 1));
        ASSERT_TRUE(secp256k1_ec_pubkey_parse(secp256k1_context_static, &key, pub.data(), pub.size()));
        const Bytes digest = p.tx.sighash(i);
        EXPECT_TRUE(secp256k1_ecdsa_verify(secp256k1_context_static, &s, digest.data(), &key)) << "input " << i;
        secp256k1_ecdsa_signature normalized;
        // The library returns 1 when it had to change the signature, so a false result means S was
        // already in the lower half, as relay policy demands.
        EXPECT_FALSE(secp256k1_ecdsa_signature_normalize(secp256k1_context_static, &normalized, &s)) << "high S";
    }
}

TEST(Spend, EffectiveFeerate)
{
    // The rate is clamped to 1..100 sat per virtual byte, so -5 becomes 1 and 250 becomes 100.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{-5, 1}, {0, 1}, {1, 1}, {37, 37}, {100, 100}, {250, 100}};
    for (const auto &[rate, effective] : cases)
        EXPECT_EQ(effectiveFeerate(rate), effective) << rate;
}

struct Planned {
    std::int64_t amount;
    std::int64_t fee;
    std::size_t inputs;
    // Two when change goes back to the wallet, one when it is dropped or the whole balance is
    // swept.
    std::size_t outputs;
};

struct Case {
    const char *name;
    std::vector<api::Utxo> coins;
    std::int64_t amount;
    std::int64_t rate;
    bool sweep;
    // Either the figures of a successful plan or the exact message of the SpendException.
    std::variant<Planned, std::string> expect;
};

TEST(Spend, FeesChangeAndMessages)
{
    // The message names the 5500 sat available, not the shortfall, so an amount near the 64-bit
    // limit must give this same text and not overflow when the fee is added.
    const std::string notEnough55 = "Not enough spendable balance (0.000055 TMSL available).";
    const std::string noCoins = "No spendable coins yet. Mined coins need 100 confirmations before they can be spent.";
    // At rate 1, one input costs 110 with one output and 141 with two; each further input adds 68.
    // Sending 5000 of 5500 leaves 359, which is kept as change. Sending 5100 would leave 259,
    // below the smallest output of 294, so the fee becomes 400. Sending 5400 needs 5510 and fails.
    // A sweep of 403 leaves 293 and fails, while 404 leaves exactly 294. Mined coins need 100
    // confirmations, other payments one.
    const Case cases[] = {
        {"change kept", {coin(10'000)}, 5'000, 1, false, Planned{5'000, 141, 1, 2}},
        {"change of 359 kept", {coin(5'500)}, 5'000, 1, false, Planned{5'000, 141, 1, 2}},
        {"change of 259 dropped", {coin(5'500)}, 5'100, 1, false, Planned{5'100, 400, 1, 1}},
        {"enough only without change", {coin(5'500)}, 5'300, 1, false, Planned{5'300, 200, 1, 1}},
        {"not enough", {coin(5'500)}, 5'400, 1, false, notEnough55},
        {"amount above balance", {coin(5'500)}, std::numeric_limits<std::int64_t>::max(), 1, false, notEnough55},
        {"rate 0 counts as 1", {coin(10'000)}, 5'000, 0, false, Planned{5'000, 141, 1, 2}},
        {"rate above 100 counts as 100", {coin(100'000)}, 50'000, 250, false, Planned{50'000, 14'100, 1, 2}},
        {"smallest amount", {coin(10'000)}, 294, 1, false, Planned{294, 141, 1, 2}},
        {"below smallest amount", {coin(10'000)}, 293, 1, false, std::string("Amount is too small to send.")},
        {"zero amount", {coin(10'000)}, 0, 1, false, std::string("Amount is too small to send.")},
        {"sweep of two coins", {coin(1'000, 100, true, 1), coin(1'000, 100, true, 2)}, 0, 1, true,
         Planned{1'822, 178, 2, 1}},
        {"sweep ignores the amount", {coin(1'000, 100, true, 1), coin(1'000, 100, true, 2)}, 5, 1, true,
         Planned{1'822, 178, 2, 1}},
        {"sweep too small", {coin(403)}, 0, 1, true, std::string("Balance is too small to cover the network fee.")},
        {"sweep just enough", {coin(404)}, 0, 1, true, Planned{294, 110, 1, 1}},
        {"largest coin first", {coin(50'000, 100, true, 1), coin(100'000, 100, true, 2)}, 40'000, 1, false,
         Planned{40'000, 141, 1, 2}},
        {"second coin needed", {coin(50'000, 100, true, 1), coin(30'000, 100, true, 2)}, 60'000, 2, false,
         Planned{60'000, 2 * 209, 2, 2}},
        {"coinbase at 99 confirmations", {coin(10'000, 99)}, 5'000, 1, false, noCoins},
        {"coinbase at 100 confirmations", {coin(10'000, 100)}, 5'000, 1, false, Planned{5'000, 141, 1, 2}},
        {"unconfirmed payment", {coin(10'000, 0, false)}, 5'000, 1, false, noCoins},
        {"confirmed payment", {coin(10'000, 1, false)}, 5'000, 1, false, Planned{5'000, 141, 1, 2}},
        {"no coins", {}, 5'000, 1, false, noCoins},
        {"immature coins are left out", {coin(10'000, 1, false, 1), coin(90'000, 50, true, 2)}, 20'000, 1, false,
         std::string("Not enough spendable balance (0.0001 TMSL available).")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cases that expect a message end here; without the failure after the call, a spend that
        // wrongly succeeded would go unnoticed.
        if (const auto *message = std::get_if<std::string>(&c.expect)) {
            try {
                buildSpend(c.amount, c.rate, c.sweep, kRecipient, c.coins, testWallet());
                ADD_FAILURE() << "no error";
            } catch (const SpendException &e) {
                EXPECT_EQ(e.message(), *message);
            }
            continue;
        }
        const Planned &want = std::get<Planned>(c.expect);
        const SpendPlan plan = buildSpend(c.amount, c.rate, c.sweep, kRecipient, c.coins, testWallet());
        EXPECT_EQ(plan.amount, want.amount);
        EXPECT_EQ(plan.fee, want.fee);
        const ParsedTx p = parse(fromHex(plan.hex));
        EXPECT_EQ(p.tx.inputs.size(), want.inputs);
        // Must stop the test on a mismatch, because the lines below index into the outputs.
        ASSERT_EQ(p.tx.outputs.size(), want.outputs);
        EXPECT_EQ(bytesToHex(p.tx.outputs[0].script), kRecipientScript);
        if (want.outputs == 2) {
            // Change returns to the wallet's own script, and the recipient stays at index 0.
            EXPECT_EQ(p.tx.outputs[1].script, p2wpkhScript(testWallet().keyHash()));
        }
        expectValidlySigned(plan, c.coins);
    }
}

TEST(Spend, LargestCoinIsTheOneSpent)
{
    // The larger coin is second in the list, so taking coins in the order given would pick the
    // wrong one. Either alone would cover the amount, which the table above cannot tell apart.
    const std::vector<api::Utxo> coins = {coin(50'000, 100, true, 1), coin(100'000, 100, true, 2)};
    const SpendPlan plan = buildSpend(40'000, 1, false, kRecipient, coins, testWallet());
    const ParsedTx p = parse(fromHex(plan.hex));
    ASSERT_EQ(p.tx.inputs.size(), 1u);
    EXPECT_EQ(p.tx.inputs[0].txid, coins[1].txid);
    EXPECT_EQ(p.tx.outputs[1].value, 100'000 - 40'000 - 141);
}

TEST(Spend, AddressForms)
{
    const std::vector<api::Utxo> coins = {coin(10'000)};
    std::string upper = kRecipient;
    for (char &ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Accepted are a fully upper-case address, one with whitespace around it, and one with a
    // 32-byte program, whose script is longer than the usual one.
    for (const std::string &ok : {upper, std::string("  ") + kRecipient + "\n",
                                  std::string("snk1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3qdlrwrk")})
        EXPECT_NO_THROW(buildSpend(5'000, 1, false, ok, coins, testWallet())) << ok;

    const std::string message = "That is not a valid snk1\u2026 address.";
    // In turn: another network's prefix, mixed case, witness version 1, an empty string and plain
    // text. All of them give the same message.
    for (const char *bad : {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", "snk1qW508d6qejxtdg4y5r3zarvary0c5xw7k0hcsa9",
                            "snk1prp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q8gr8m2", "", "hello"}) {
        // The empty list shows that the address is checked before the coins; otherwise the
        // complaint would be about missing coins.
        for (const std::vector<api::Utxo> &available : {coins, std::vector<api::Utxo>{}}) {
            try {
                buildSpend(5'000, 1, false, bad, available, testWallet());
                ADD_FAILURE() << bad << " accepted";
            } catch (const SpendException &e) {
                EXPECT_EQ(e.message(), message) << bad;
            }
        }
    }
}

TEST(Spend, MalformedCoinIsNotAUserError)
{
    std::vector<api::Utxo> coins = {coin(10'000)};
    // The length is right but x is no hex digit. Such an id can only come from bad data, so it
    // must surface as invalid_argument and not as a message meant for the user, which the inner
    // catch would report.
    coins[0].txid = std::string(64, 'x');
    EXPECT_THROW(
        {
            try {
                buildSpend(5'000, 1, false, kRecipient, coins, testWallet());
            } catch (const SpendException &) {
                ADD_FAILURE() << "reported as a user error";
            }
        },
        std::invalid_argument);
}

} // namespace
} // namespace tamsel::wallet
