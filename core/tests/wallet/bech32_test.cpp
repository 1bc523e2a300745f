/*
 * Checks address text against the published BIP 173 and BIP 350 vectors and against computed ones
 * with the snk prefix. The raw string codec comes first, then the segwit layer that turns an
 * address into a script, then the regrouping of bits between 8 and 5. The decoder under test
 * accepts the older checksum only, so valid bech32m strings count as refusals here. The vector
 * file is parsed once and shared by the tests.
 */
#include "vectors.h"
#include "wallet/bech32.h"
#include "wallet/tx.h"

#include <gtest/gtest.h>

namespace tamsel::wallet {
namespace {

using testing::fromHex;
using testing::loadVectors;

// The text a vector stands for: built from its bytes where it has them, so
// bytes outside printable ASCII stay single bytes.
std::string textOf(const nlohmann::json &v, const char *field)
{
    // The byte form wins over the named field, because a character above 0x7F in JSON text would
    // arrive as several UTF-8 bytes and test a different string.
    if (v.contains("bytes_hex")) {
        const Bytes raw = fromHex(v["bytes_hex"].get<std::string>());
        return std::string(raw.begin(), raw.end());
    }
    return v[field].get<std::string>();
}

std::string lower(std::string s)
{
    // The detour through unsigned char is needed because tolower is undefined for negative values,
    // which a plain char can hold.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const nlohmann::json &vectors()
{
    // Loaded on first use and kept until the program ends, so references into it stay valid in
    // every test.
    static const nlohmann::json v = loadVectors("bech32.json");
    return v;
}

TEST(Bech32, ValidStringsDecodeAndEncodeBack)
{
    for (const auto &v : vectors()["bip173_valid_bech32"]) {
        const std::string text = v["string"];
        SCOPED_TRACE(text);
        const auto decoded = _decode(text);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->first, v["hrp"].get<std::string>());
        const Bytes data = fromHex(v["data_5bit_hex"].get<std::string>());
        EXPECT_EQ(decoded->second, std::vector<int>(data.begin(), data.end()));
        // Encoding yields lower case, so an upper-case vector comes back lowered and not as it was
        // written.
        EXPECT_EQ(_encode(decoded->first, decoded->second), lower(text));
    }
}

TEST(Bech32, InvalidStringsAndEveryBech32mStringAreRefused)
{
    std::vector<std::string> refused;
    for (const auto &v : vectors()["bip173_invalid_bech32"])
        refused.push_back(textOf(v, "string"));
    for (const auto &v : vectors()["bip350_valid_bech32m"]["strings"])
        refused.push_back(textOf(v, "string"));
    for (const auto &v : vectors()["bip350_invalid_bech32m"])
        refused.push_back(textOf(v, "string"));
    // The three counts add up to 33, so a section that shrinks fails the test instead of quietly
    // checking less.
    ASSERT_EQ(refused.size(), 12u + 7u + 14u);
    for (const std::string &text : refused) {
        SCOPED_TRACE(text);
        EXPECT_EQ(_decode(text), std::nullopt);
    }
}

TEST(Bech32, PublishedSegwitAddresses)
{
    struct Expect {
        std::string address;
        std::string hrp;
        bool accepted;
        std::string script;
    };
    std::vector<Expect> cases;
    // In the older list a case passes only with witness version 0, while the newer list carries
    // its own flag. Refused cases keep their script in the table, but it is compared only for
    // accepted ones.
    for (const auto &v : vectors()["bip173_valid_segwit_addresses"])
        cases.push_back({v["address"], v["hrp"], v["witness_version"] == 0, v["script_pubkey"]});
    for (const auto &v : vectors()["bip350_valid_segwit_addresses"]["addresses"])
        cases.push_back({v["address"], v["hrp"], v["bech32_only_decoder_accepts"], v["script_pubkey"]});
    // Each invalid address is tried under both prefixes, so it cannot pass merely because the test
    // asked for the wrong one.
    for (const auto &v : vectors()["bip173_invalid_segwit_addresses"])
        for (const char *hrp : {"bc", "tb"})
            cases.push_back({v["address"], hrp, false, ""});
    for (const auto &v : vectors()["bip350_invalid_segwit_addresses"])
        for (const char *hrp : {"bc", "tb"})
            cases.push_back({v["address"], hrp, false, ""});

    for (const Expect &c : cases) {
        SCOPED_TRACE(c.address + " / " + c.hrp);
        const auto script = addressToScript(c.address, c.hrp);
        EXPECT_EQ(script.has_value(), c.accepted);
        if (c.accepted && script) {
            EXPECT_EQ(bytesToHex(*script), c.script);
        }
    }
}

TEST(Bech32, SnkAddresses)
{
    const auto &snk = vectors()["computed_snk_addresses"];
    for (const auto &v : snk["valid"]) {
        const std::string address = v["address"];
        SCOPED_TRACE(address);
        const auto decoded = segwitDecode("snk", address);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->first, 0);
        EXPECT_EQ(bytesToHex(*addressToScript(address, "snk")), v["script_pubkey"].get<std::string>());
        // segwitEncode takes the program alone; the prefix and version 0 are supplied by the
        // encoder, which is why the whole address can be compared.
        EXPECT_EQ(segwitEncode(decoded->second), lower(address));
        EXPECT_EQ(addressToScript(address, "bc"), std::nullopt);
    }
    for (const auto &v : snk["invalid"]) {
        SCOPED_TRACE(v["reason"].get<std::string>());
        EXPECT_EQ(segwitDecode("snk", v["address"].get<std::string>()), std::nullopt);
    }
    EXPECT_EQ(segwitDecode("snk", snk["bech32m_v1_refused_by_bech32_only_decoder"]["address"].get<std::string>()),
              std::nullopt);
}

TEST(Bech32, EncodingShape)
{
    const std::string address = segwitEncode(Bytes(20, 0xAB));
    // The length is 3 for the prefix, 1 for the separator, 1 for the version, 32 for 160 bits in
    // groups of five and 6 for the checksum, 43 in total. A 32-byte program needs 52 groups and
    // gives 63.
    EXPECT_EQ(address.size(), 43u);
    EXPECT_EQ(address.substr(0, 5), "snk1q");
    EXPECT_EQ(segwitEncode(Bytes(32, 1)).size(), 63u);
    for (std::size_t size : {0u, 19u, 21u, 31u, 33u, 40u}) {
        try {
            segwitEncode(Bytes(size, 1));
            ADD_FAILURE() << size << " bytes accepted";
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), "program must be 20 or 32 bytes");
        }
    }
}

TEST(Bech32, EverySingleCharacterChangeIsCaught)
{
    const std::string address = "snk1qcr8te4kr609gcawutmrza0j4xv80jy8zjltgjv";
    const std::string charset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
    ASSERT_TRUE(segwitDecode("snk", address).has_value());
    // Position 4 is the first after "snk1". The remaining 39 characters each take the 31 other
    // symbols, which makes 1209 altered addresses.
    for (std::size_t pos = 4; pos < address.size(); ++pos)
        for (char c : charset) {
            if (c == address[pos])
                continue;
            std::string changed = address;
            changed[pos] = c;
            EXPECT_EQ(segwitDecode("snk", changed), std::nullopt) << changed;
        }
    std::string oneCapital = address;
    // Position 5 holds a c, so this changes only its case. Mixed case must be refused even though
    // the symbol's value is the same, whereas the fully upper-case form below is valid.
    oneCapital[5] = 'C';
    EXPECT_EQ(segwitDecode("snk", oneCapital), std::nullopt);
    std::string allCapitals = address;
    for (char &c : allCapitals)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(segwitDecode("snk", allCapitals).has_value());
}

TEST(Bech32, ConvertBits)
{
    // The bits 11111111 split into 11111 and 111, and the second group is padded to 11100, giving
    // 31 and 28. The reverse call must find those two padding bits zero and drop them.
    EXPECT_EQ(convertBits({0xFF}, 8, 5, true), (std::vector<int>{31, 28}));
    EXPECT_EQ(convertBits({31, 28}, 5, 8, false), (std::vector<int>{0xFF}));
    EXPECT_EQ(convertBits({31, 29}, 5, 8, false), std::nullopt); // non-zero padding
    EXPECT_EQ(convertBits({0, 0, 0}, 5, 8, false), std::nullopt); // more than 4 bits left over
    // Inputs outside the source width are refused: 32 needs six bits, and -1 is negative. Empty
    // input is a success with an empty result, not nullopt.
    EXPECT_EQ(convertBits({32}, 5, 8, true), std::nullopt);
    EXPECT_EQ(convertBits({-1}, 8, 5, true), std::nullopt);
    EXPECT_EQ(convertBits({}, 8, 5, true), std::vector<int>{});
}

} // namespace
} // namespace tamsel::wallet
