/*
 * Tests the check of a work unit before it is mined, mainly through a table: each row builds a
 * unit and gives the exact refusal text, or none if it must be accepted. Parts changed before the
 * unit is built yield a header that matches them, while edits made afterwards leave the header as
 * it was, and this decides which check a row can reach. Rows with two faults pin down which one is
 * reported. The smaller tests cover hex decoding, addresses, transaction ids, the coinbase reader
 * and the exact sums.
 */
#include "mining/coinbase_reader.h"
#include "mining/work_check.h"

#include "wallet/tx.h"
#include "work_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace tamsel::mining {
namespace {

using testing::CoinbaseParts;
using testing::makeWork;
using testing::otherScript;
using testing::TestOutput;
using testing::testWalletScript;
using testing::WorkParts;

// In sat, and equal to the reward a default unit advertises, so rows that replace the outputs must
// pay the wallet exactly this much to be accepted.
constexpr int64_t kReward = 5'000'000'000;

// The outputs are replaced before the unit is built, so the merkle root covers them and a refusal
// comes from the amounts or scripts alone.
WorkParts withOutputs(std::vector<TestOutput> outputs)
{
    WorkParts parts;
    parts.coinbase.outputs = std::move(outputs);
    return parts;
}

WorkParts withCoinbase(const std::function<void(CoinbaseParts &)> &change)
{
    WorkParts parts;
    change(parts.coinbase);
    return parts;
}

// A coinbase given as raw hex, with everything else left consistent.
api::WorkUnit withRawCoinbase(const Bytes &coinbase)
{
    // The header keeps the merkle root of the coinbase being replaced, so this suits only faults
    // that are refused before the root is compared.
    api::WorkUnit work = makeWork(WorkParts{});
    work.coinbaseHex = wallet::bytesToHex(coinbase);
    return work;
}

// The unit is made by a function, so it is built when its row runs. A reason of nullopt means the
// work is accepted.
struct Row {
    const char *name;
    std::function<api::WorkUnit()> work;
    std::optional<std::string> reason;
};

TEST(WorkCheck, EveryReasonInOrderAndTheAcceptedCases)
{
    const auto base = [] { return makeWork(WorkParts{}); };
    // Changes the finished unit and recomputes nothing, so the header may no longer match. Both
    // captures are copies because the returned function outlives this call.
    const auto edit = [base](std::function<void(api::WorkUnit &)> change) {
        return [base, change] {
            api::WorkUnit work = base();
            change(work);
            return work;
        };
    };
    // Builds from the given parts when the row runs, with a header that fits them.
    const auto built = [](WorkParts parts) { return [parts] { return makeWork(parts); }; };
    const Bytes wallet = testWalletScript();

    // Some rows need exact bytes. The OP_2 and OP_0 scripts carry a second byte because a
    // scriptSig of 1 byte is refused for its length. Sixteen outputs of 5000000000 / 16 =
    // 312500000 sat add up without a remainder. In the row where the foreign total comes before
    // the reward, the wallet is also 1 sat short, yet the foreign payment is what gets reported.
    const std::vector<Row> rows = {
        {"accepted as built", base, std::nullopt},
        {"a zero-value commitment to another script is allowed",
         built(withOutputs({{kReward, wallet}, {0, Bytes{0x6a, 0x24, 0xaa, 0x21, 0xa9, 0xed}}})), std::nullopt},
        {"several wallet outputs add up", built(withOutputs({{kReward - 7, wallet}, {7, wallet}})), std::nullopt},
        {"an empty branch: the root is the coinbase's own hash",
         [] {
             WorkParts parts;
             // Emptied before the build, so the header's root fits the empty branch. Removing an
             // entry after the build is refused further down.
             parts.branch.clear();
             return makeWork(parts);
         },
         std::nullopt},
        {"upper-case hex", edit([](api::WorkUnit &w) {
             // Only the letter case changes, not the bytes they stand for, so a plain text
             // comparison with lower-case hex would wrongly refuse this unit.
             for (std::string *text : {&w.headerHex, &w.coinbaseHex, &w.prevHash})
                 for (char &c : *text)
                     c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         }),
         std::nullopt},
        {"height 2 from OP_2", built(withCoinbase([](CoinbaseParts &c) { c.height = 2; c.scriptSig = Bytes{0x52, 0x00}; })),
         std::nullopt},
        {"height 0 from OP_0", built(withCoinbase([](CoinbaseParts &c) { c.height = 0; c.scriptSig = Bytes{0x00, 0x01}; })),
         std::nullopt},
        {"a four-byte height push", built(withCoinbase([](CoinbaseParts &c) { c.height = 0x01020304; })), std::nullopt},
        {"sixteen outputs", built(withOutputs(std::vector<TestOutput>(16, {kReward / 16, testWalletScript()}))),
         std::nullopt},

        {"odd header", edit([](api::WorkUnit &w) { w.headerHex.pop_back(); }), "work has malformed hex fields"},
        {"odd coinbase", edit([](api::WorkUnit &w) { w.coinbaseHex += "0"; }), "work has malformed hex fields"},
        {"short branch entry", edit([](api::WorkUnit &w) { w.merkleBranch[1].resize(62); }),
         "work has malformed hex fields"},
        {"header not hex", edit([](api::WorkUnit &w) { w.headerHex.replace(10, 2, "zz"); }), "work is not valid hex"},
        {"coinbase not hex", edit([](api::WorkUnit &w) { w.coinbaseHex.replace(0, 2, "g0"); }), "work is not valid hex"},
        {"branch entry not hex", edit([](api::WorkUnit &w) { w.merkleBranch[0].replace(62, 2, "x1"); }),
         "work is not valid hex"},
        {"header of 78 bytes", edit([](api::WorkUnit &w) { w.headerHex.resize(156); }), "header is not 80 bytes"},
        {"empty coinbase", edit([](api::WorkUnit &w) { w.coinbaseHex.clear(); }), "no coinbase to check"},

        {"two inputs", built(withCoinbase([](CoinbaseParts &c) { c.inputCount = 2; })), "coinbase has more than one input"},
        {"a witness marker reads as no inputs", built(withCoinbase([](CoinbaseParts &c) { c.inputCount = 0; })),
         "coinbase has more than one input"},
        {"a real outpoint", built(withCoinbase([](CoinbaseParts &c) { c.previousOutput[31] = 1; })),
         "coinbase input is not a null outpoint"},
        {"index 0", built(withCoinbase([](CoinbaseParts &c) { c.previousIndex = 0; })),
         "coinbase input index is not 0xffffffff"},
        {"scriptSig of 1 byte", built(withCoinbase([](CoinbaseParts &c) { c.scriptSig = Bytes{0x51}; })),
         "coinbase scriptSig length 1 is invalid"},
        {"scriptSig of 101 bytes", built(withCoinbase([](CoinbaseParts &c) { c.scriptSig = Bytes(101, 0x51); })),
         "coinbase scriptSig length 101 is invalid"},
        {"no outputs", [] { return withRawCoinbase(testing::coinbaseBytes(CoinbaseParts{})); }, "coinbase has 0 outputs"},
        {"17 outputs", built(withOutputs(std::vector<TestOutput>(17, {1, testWalletScript()}))), "coinbase has 17 outputs"},
        {"a negative output", built(withOutputs({{kReward, wallet}, {-1, otherScript()}})), "negative coinbase output"},
        {"a byte after the lock time", built(withCoinbase([](CoinbaseParts &c) {
             c.outputs = {{kReward, testWalletScript()}};
             c.trailing = {0x00};
         })),
         "trailing bytes after the coinbase"},
        {"trailing bytes are found before the height",
         built(withCoinbase([](CoinbaseParts &c) {
             c.outputs = {{kReward, testWalletScript()}};
             // On its own this script is refused for having no height, as a later row shows.
             // Together with the extra byte, the trailing bytes are reported instead.
             c.scriptSig = Bytes{0x4f, 0x00};
             c.trailing = {0x00};
         })),
         "trailing bytes after the coinbase"},
        {"cut inside an output",
         [] {
             CoinbaseParts parts;
             parts.outputs = {{kReward, testWalletScript()}};
             Bytes raw = testing::coinbaseBytes(parts);
             // Ten bytes are the 4 of the lock time and the last 6 of the script, so the script's
             // length promises more than is left.
             raw.resize(raw.size() - 10);
             return withRawCoinbase(raw);
         },
         "coinbase truncated"},
        {"an 8-byte varint",
         [] {
             CoinbaseParts parts;
             Bytes raw = testing::coinbaseBytes(parts);
             // A bare CoinbaseParts has no outputs, so its last 5 bytes are a count of 0 and the
             // lock time.
             raw.resize(raw.size() - 5); // drop the output count and the lock time
             // 0xFF announces a count held in the next 8 bytes.
             raw.push_back(0xFF);
             // Enough for the 8 bytes of the count and 4 of lock time, so the refusal is for the
             // form of the number and not for missing data.
             raw.insert(raw.end(), 12, 0x00);
             return withRawCoinbase(raw);
         },
         "8-byte varint in a coinbase"},
        {"a push of 3 with only 2 bytes", built(withCoinbase([](CoinbaseParts &c) { c.scriptSig = Bytes{0x03, 0x01}; })),
         "coinbase does not start with a BIP34 height"},
        {"OP_1NEGATE is no height", built(withCoinbase([](CoinbaseParts &c) { c.scriptSig = Bytes{0x4f, 0x00}; })),
         "coinbase does not start with a BIP34 height"},

        {"height differs", [] {
             WorkParts parts;
             // Sets only the height the unit advertises; the coinbase still pushes 100.
             parts.height = 101;
             return makeWork(parts);
         },
         "coinbase height 100 != work height 101"},
        {"nothing to the wallet", built(withOutputs({{kReward, otherScript()}})), "coinbase does not pay this wallet"},
        {"only zero to the wallet", built(withOutputs({{0, wallet}, {0, otherScript()}})),
         "coinbase does not pay this wallet"},
        {"a wallet-like script of another length",
         built(withOutputs({{kReward, Bytes(wallet.begin(), wallet.end() - 1)}})),
         "coinbase does not pay this wallet"},
        {"foreign total before the reward", built(withOutputs({{kReward - 1, wallet}, {1, otherScript()}})),
         "coinbase pays 1 sat to another script"},
        {"foreign total beyond 64 bits is exact",
         built(withOutputs([&] {
             // Fifteen times 2^63 - 1 is 138350580552821637105, and the third output already takes
             // the sum past an unsigned 64-bit value. With the wallet's output there are 16, the
             // most that is accepted.
             std::vector<TestOutput> outputs(15, {std::numeric_limits<int64_t>::max(), otherScript()});
             outputs.push_back({kReward, testWalletScript()});
             return outputs;
         }())),
         "coinbase pays 138350580552821637105 sat to another script"},
        {"short of the reward", built(withOutputs({{kReward - 1, wallet}})),
         "coinbase pays 4999999999 sat, not the advertised 5000000000 sat"},
        {"more than the reward", built(withOutputs({{kReward, wallet}, {1, wallet}})),
         "coinbase pays 5000000001 sat, not the advertised 5000000000 sat"},
        {"branch differs from the header's", edit([](api::WorkUnit &w) { w.merkleBranch.pop_back(); }),
         "merkle root in the header does not cover this coinbase"},
        {"coinbase differs from the header's", [] {
             WorkParts parts;
             api::WorkUnit work = makeWork(parts);
             // Another extra nonce changes the coinbase's hash but not its height or outputs, so
             // the earlier checks still pass and only the root gives the swap away.
             parts.coinbase.extraNonce = 1;
             work.coinbaseHex = makeWork(parts).coinbaseHex;
             return work;
         },
         "merkle root in the header does not cover this coinbase"},
        {"prev hash not hex", edit([](api::WorkUnit &w) { w.prevHash.replace(4, 2, "zz"); }), "prev_hash is not valid hex"},
        {"prev hash of 31 bytes", edit([](api::WorkUnit &w) { w.prevHash.resize(62); }), "prev_hash is not 32 bytes"},
        {"prev hash in internal order", [] {
             WorkParts parts;
             // Bytes 0 to 31 read differently backwards, so a mix-up of byte order cannot go
             // unnoticed.
             for (std::size_t i = 0; i < 32; ++i)
                 parts.previousBlock[i] = static_cast<std::uint8_t>(i);
             api::WorkUnit work = makeWork(parts);
             // Written in the header's own order, 000102 and so on, whereas the advertised hash is
             // expected reversed, starting 1f1e1d.
             work.prevHash = wallet::bytesToHex(parts.previousBlock);
             return work;
         },
         "header does not build on the advertised previous block"},
    };
    for (const Row &row : rows) {
        // Adds the row's name to a failure, and as EXPECT does not stop the test, the remaining
        // rows still run.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(checkWork(row.work(), wallet), row.reason);
    }
}

// The decoder drops an odd last character but throws on a character that is not hex, a space
// included. Odd lengths therefore need a check of their own before decoding, which the table above
// covers as malformed fields.
TEST(WorkCheck, HexBytes)
{
    EXPECT_EQ(hexBytes("00aBfF"), (Bytes{0x00, 0xAB, 0xFF}));
    EXPECT_EQ(hexBytes("abc"), (Bytes{0xAB})); // a final odd character is ignored
    EXPECT_EQ(hexBytes(""), Bytes{});
    EXPECT_THROW(hexBytes("0g"), HexFormatError);
    EXPECT_THROW(hexBytes(" 1"), HexFormatError);
}

TEST(WorkCheck, ScriptForAddress)
{
    const std::string address = testing::testWalletAddress();
    EXPECT_EQ(scriptForAddress(address), testWalletScript());
    EXPECT_EQ(scriptForAddress("snkqqqq"), std::nullopt);   // no "1" at all
    EXPECT_EQ(scriptForAddress("1snkqqqq"), std::nullopt);  // only a "1" at the start
    // Swaps the last character for another valid one, q becoming p and anything else q, so the
    // address always changes and only the checksum can tell.
    EXPECT_EQ(scriptForAddress(address.substr(0, address.size() - 1) + (address.back() == 'q' ? "p" : "q")),
              std::nullopt); // a broken checksum
    EXPECT_EQ(scriptForAddress(""), std::nullopt);
}

TEST(WorkCheck, CoinbaseTxidIsTheExplorersId)
{
    // The first coinbase of Bitcoin, whose transaction id every explorer shows.
    const std::string genesisCoinbase =
        "01000000010000000000000000000000000000000000000000000000000000000000000000ffffffff4d04ffff001d0104455468652054"
        "696d65732030332f4a616e2f32303039204368616e63656c6c6f72206f6e206272696e6b206f66207365636f6e64206261696c6f7574"
        "20666f722062616e6b73ffffffff0100f2052a01000000434104678afdb0fe5548271967f1a67130b7105cd6a828e03909a67962e0ea"
        "1f61deb649f6bc3f4cef38c4f35504e51ec112de5c384df7ba0b8d578a4c702b6bf11d5fac00000000";
    // The id is the double SHA-256 of the bytes, printed in reverse order.
    EXPECT_EQ(coinbaseTxid(genesisCoinbase), "4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b");
    std::string upper = genesisCoinbase;
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(coinbaseTxid(upper), coinbaseTxid(genesisCoinbase));

    // The reader takes it too: one 50-coin output, and the 4-byte push read as the height.
    const detail::Coinbase read = detail::readCoinbase(hexBytes(genesisCoinbase));
    // The script's 67 bytes are a push opcode, a 65-byte public key and OP_CHECKSIG. The height
    // comes from the push 04 ffff001d, read with the lowest byte first as 0x1d00ffff.
    ASSERT_EQ(read.outputs.size(), 1u);
    EXPECT_EQ(read.outputs[0].value, 5'000'000'000);
    EXPECT_EQ(read.outputs[0].script.size(), 67u);
    EXPECT_EQ(read.height, 0x1d00ffff);
}

TEST(CoinbaseReader, CompactSizesAndSplit)
{
    // Non-minimal lengths are accepted: a 3-byte and a 5-byte form for small values.
    CoinbaseParts parts;
    parts.outputs = {{kReward, testWalletScript()}};
    Bytes raw = testing::coinbaseBytes(parts);
    // Counted back from the end: 4 bytes of lock time, 8 of value, 1 of script length, the script,
    // and the count byte itself. This holds for a single output whose script length fits one byte.
    const std::size_t countAt = raw.size() - 4 - 8 - 1 - testWalletScript().size() - 1;
    ASSERT_EQ(raw[countAt], 1);
    raw[countAt] = 0xFD;
    // 0xFD says that two bytes follow, lowest first, so FD 01 00 is still a count of 1.
    raw.insert(raw.begin() + static_cast<std::ptrdiff_t>(countAt) + 1, {0x01, 0x00});
    const detail::Coinbase read = detail::readCoinbase(raw);
    ASSERT_EQ(read.outputs.size(), 1u);

    detail::Coinbase coinbase;
    // The wallet's outputs give 3 + 4 = 7. The third goes to another script but is worth 0, so the
    // foreign total stays zero.
    coinbase.outputs = {{3, testWalletScript()}, {4, testWalletScript()}, {0, otherScript()}};
    const detail::OutputSplit split = detail::splitOutputs(coinbase, testWalletScript());
    EXPECT_TRUE(split.wallet.equals(7));
    EXPECT_TRUE(split.foreign.isZero());

    // Sixteen times 2^63 - 1 is 2^67 - 16, which no 64-bit type can hold, so the total must carry
    // beyond 64 bits and print all its digits.
    detail::SatTotal huge;
    for (int i = 0; i < 16; ++i)
        huge.add(std::numeric_limits<int64_t>::max());
    EXPECT_EQ(huge.toString(), "147573952589676412912");
    EXPECT_FALSE(huge.equals(std::numeric_limits<int64_t>::max()));
}

} // namespace
} // namespace tamsel::mining
