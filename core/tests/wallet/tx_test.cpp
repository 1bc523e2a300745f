/*
 * Checks transaction encoding, sighashes, signing, DER and address scripts against JSON vectors
 * and literal byte strings. The transaction tests rebuild a Transaction from vector fields, then
 * compare its serialized form, digests and signatures as hex. TwoInputTx is built afresh where it
 * is needed, because signing and the malformed-input checks change the transaction in place.
 * Values of the unsigned form are taken before sign() is called, since the witnesses it adds
 * change the serialized bytes.
 */
#include "vectors.h"
#include "wallet/crypto_utils.h"
#include "wallet/tx.h"

#include <gtest/gtest.h>
#include <secp256k1.h>

#include <algorithm>

namespace tamsel::wallet {
namespace {

using testing::fromHex;
using testing::loadVectors;
using testing::secretFromHex;

// A transaction id is displayed in the opposite byte order to the serialized one: bytes 01 02 03
// come back as "030201".
std::string reversedHex(const std::string &hex)
{
    Bytes b = fromHex(hex);
    std::reverse(b.begin(), b.end());
    return bytesToHex(b);
}

// Works only with single-byte DER lengths, which is enough for secp256k1 signatures. A hash type
// byte after s does no harm, because slen bounds what is read.
UInt256 sOf(const Bytes &der)
{
    // 0x30 len 0x02 rlen r 0x02 slen s
    const std::size_t rlen = der[3];
    // r starts at byte 4, so the tag of s is at 4 + rlen and its length one further. With a
    // 33-byte r, slen is der[38] and s starts at byte 39.
    const std::size_t slen = der[5 + rlen];
    return bytesToBigInt(ByteView(der).subspan(6 + rlen, slen));
}

// The two-input transaction of the test vectors, unsigned.
struct TwoInputTx {
    nlohmann::json v = loadVectors("bip143.json")["computed_two_input_p2wpkh"];
    Transaction tx;
    std::vector<SecureBytes> keys;

    TwoInputTx()
    {
        // Inputs and keys are filled in the same pass, so keys[i] belongs to tx.inputs[i]; sign()
        // relies on that pairing.
        for (const auto &in : v["inputs"]) {
            TxIn input;
            input.txid = in["txid_display"];
            input.vout = in["vout"];
            input.value = in["value"];
            input.prevScript = fromHex(in["prev_script_pubkey"].get<std::string>());
            input.sequence = in["sequence"];
            tx.inputs.push_back(input);
            keys.push_back(secretFromHex(in["private_key"].get<std::string>()));
        }
        for (const auto &out : v["outputs"])
            tx.outputs.push_back({out["value"].get<std::int64_t>(), fromHex(out["script_pubkey"].get<std::string>())});
    }
};

TEST(Tx, Varint)
{
    // The cases sit on both sides of each width change: 252 is the last one-byte value, 253 needs
    // the fd prefix and two little-endian bytes, 65536 the fe prefix and four, 2^32 the ff prefix
    // and eight.
    const std::pair<std::uint64_t, const char *> cases[] = {
        {0, "00"},           {252, "fc"},         {253, "fdfd00"},
        {65535, "fdffff"},   {65536, "fe00000100"}, {0xFFFFFFFFu, "feffffffff"},
        {0x100000000u, "ff0000000001000000"},
    };
    for (const auto &[n, hex] : cases)
        EXPECT_EQ(bytesToHex(varint(n)), hex) << n;
    EXPECT_EQ(bytesToHex(_le32(0x01020304)), "04030201");
    // 5,000,000,000 is 0x12A05F200, more than 32 bits hold, so a truncated amount would show here.
    EXPECT_EQ(bytesToHex(_le64(5'000'000'000)), "00f2052a01000000");
}

TEST(Tx, PublishedNativeP2wpkhPreimageSighashAndSignature)
{
    const auto v = loadVectors("bip143.json")["published_native_p2wpkh"];
    // The published transaction is version 1 with lock time 17.
    Transaction tx;
    tx.version = 1;
    tx.lockTime = 0x11;
    const Bytes unsignedTx = fromHex(v["unsigned_tx"].get<std::string>());
    // Outpoints sit at bytes 5..41 and 46..82 of the unsigned form.
    for (const auto &in : v["inputs"]) {
        // Version (4) and input count (1) make the 5. An unsigned input takes 32 + 4 + 1 + 4 = 41
        // bytes: id, output index, empty script length and sequence. Index 1 therefore starts at
        // 46.
        const std::size_t at = 5 + 41 * in["index"].get<std::size_t>();
        TxIn input;
        // The raw form holds the id in serialized order, while TxIn.txid takes the display order
        // that serialize() turns round again.
        input.txid = reversedHex(bytesToHex(ByteView(unsignedTx).subspan(at, 32)));
        // Reads just the lowest of the four little-endian index bytes, so it holds for output
        // indexes below 256.
        input.vout = unsignedTx[at + 32];
        input.value = in["amount"];
        input.prevScript = fromHex(in["prev_script_pubkey"].get<std::string>());
        input.sequence = in["sequence"];
        tx.inputs.push_back(input);
    }
    tx.outputs.push_back({112340000, fromHex("76a9148280b37df378db99f66f85c95a783a76ac7a6d5988ac")});
    tx.outputs.push_back({223450000, fromHex("76a9143bde42dbee7e4dbe6a21b2d50ce2f0167faa815988ac")});
    // Fatal on purpose: if the rebuilt transaction differs from the published one, the digests
    // below cannot match either.
    ASSERT_EQ(bytesToHex(tx.serialize()), v["unsigned_tx"].get<std::string>());

    const auto &bip143 = v["input1_bip143"];
    EXPECT_EQ(bytesToHex(tx.sighashPreimage(1)), bip143["preimage"].get<std::string>());
    EXPECT_EQ(bytesToHex(tx.sighash(1)), bip143["sighash"].get<std::string>());
    Bytes sig = signDigest(tx.sighash(1), secretFromHex(v["inputs"][1]["private_key"].get<std::string>()));
    // signDigest yields bare DER, while the expected value ends with the hash type byte.
    sig.push_back(kSighashAll);
    EXPECT_EQ(bytesToHex(sig), bip143["signature_with_hashtype"].get<std::string>());
}

TEST(Tx, TwoInputTransactionByteForByte)
{
    TwoInputTx t;
    const auto &v = t.v;
    EXPECT_EQ(bytesToHex(t.tx.serialize()), v["unsigned_tx"].get<std::string>());
    for (const auto &p : v["per_input"]) {
        const auto i = p["index"].get<std::size_t>();
        SCOPED_TRACE(i);
        const Bytes preimage = t.tx.sighashPreimage(i);
        // 4 version + 32 prevouts hash + 32 sequence hash + 36 outpoint + 26 script code with its
        // length + 8 value + 4 sequence + 32 outputs hash + 4 lock time + 4 hash type = 182.
        EXPECT_EQ(preimage.size(), 182u);
        EXPECT_EQ(bytesToHex(preimage), p["preimage"].get<std::string>());
        EXPECT_EQ(bytesToHex(t.tx.sighash(i)), p["sighash"].get<std::string>());
    }

    // Taken before signing so that it can be compared with the id afterwards.
    const std::string unsignedTxid = t.tx.txid();
    t.tx.sign(t.keys);
    EXPECT_EQ(bytesToHex(t.tx.serialize()), v["signed_tx"].get<std::string>());
    EXPECT_EQ(t.tx.txid(), v["txid"].get<std::string>());
    EXPECT_EQ(unsignedTxid, t.tx.txid()); // witnesses are not part of the id
    EXPECT_EQ(t.tx.vsize(), v["vsize"].get<std::int64_t>());
    EXPECT_EQ(static_cast<std::int64_t>(t.tx.serialize().size()), v["size"].get<std::int64_t>());
    for (const auto &p : v["per_input"]) {
        const TxIn &in = t.tx.inputs[p["index"].get<std::size_t>()];
        EXPECT_EQ(bytesToHex(*in.signature), p["signature_with_hashtype"].get<std::string>());
        EXPECT_EQ(bytesToHex(*in.pubkey), p["witness"][1].get<std::string>());
        EXPECT_LE(sOf(*in.signature), _halfN);
    }

    // Signing again must replace the old witnesses rather than add to them, and the deterministic
    // nonce must give the same signatures.
    const Bytes once = t.tx.serialize();
    t.tx.sign(t.keys);
    EXPECT_EQ(t.tx.serialize(), once);
}

TEST(Tx, SizesOfUnsignedAndSignedForms)
{
    TwoInputTx t;
    const Bytes unsignedBytes = t.tx.serialize();
    // Without witnesses there is nothing to discount, so virtual size equals byte size.
    EXPECT_EQ(t.tx.vsize(), static_cast<std::int64_t>(unsignedBytes.size()));
    t.tx.sign(t.keys);
    // Starts at 2 for the segwit marker and flag bytes, which appear once per transaction.
    std::size_t witness = 2;
    for (const TxIn &in : t.tx.inputs) {
        // With a low s the longest DER form is 2 + 2 + 33 + 2 + 32 = 71 bytes, and the hash type
        // makes 72.
        EXPECT_LE(in.signature->size(), 72u);
        // Per input: item count, signature length, signature, key length and the 33-byte
        // compressed key. Each count or length fits a one-byte varint.
        witness += 1 + 1 + in.signature->size() + 1 + 33;
    }
    EXPECT_EQ(t.tx.serialize().size(), unsignedBytes.size() + witness);
    // Weight is three times the stripped size plus the full size; adding 3 before dividing by 4
    // rounds up. Sizes 100 and 211 give weight 511 and a virtual size of 128.
    EXPECT_EQ(t.tx.vsize(), (3 * std::int64_t(unsignedBytes.size()) + std::int64_t(t.tx.serialize().size()) + 3) / 4);
}

TEST(Tx, SigningNeedsOneKeyPerInput)
{
    TwoInputTx t;
    // A third input against two keys; the changed output index keeps its outpoint different from
    // the copied one.
    t.tx.inputs.push_back(t.tx.inputs[0]);
    t.tx.inputs.back().vout = 7;
    try {
        t.tx.sign(t.keys);
        ADD_FAILURE() << "signed with too few keys";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "one key per input");
    }
    // The refusal must come before any input is signed, so a failed call leaves no partly signed
    // transaction.
    for (const TxIn &in : t.tx.inputs)
        EXPECT_FALSE(in.signature.has_value());
}

TEST(Tx, MalformedCoinIdsAndScriptsFail)
{
    // Not hex, empty, one digit short (63), and the full 64 characters with a last one that is no
    // hex digit.
    for (const char *txid : {"zz", "", "5fe0c3209074eb1c76420970b9caf215dcf6f9b58848893451fab6e5fb6775c",
                             "5fe0c3209074eb1c76420970b9caf215dcf6f9b58848893451fab6e5fb6775cg"}) {
        TwoInputTx t;
        t.tx.inputs[0].txid = txid;
        EXPECT_THROW(t.tx.serialize(), std::invalid_argument) << txid;
        // Input 0 is the broken one, yet signing input 1 must fail too, because its digest covers
        // the outpoints of all inputs.
        EXPECT_THROW(t.tx.sighash(1), std::invalid_argument) << txid;
    }
    TwoInputTx t;
    // Upper-case hex is accepted and gives the same bytes as the lower-case id.
    t.tx.inputs[0].txid = "5FE0C3209074EB1C76420970B9CAF215DCF6F9B58848893451FAB6E5FB6775CC";
    EXPECT_EQ(bytesToHex(t.tx.serialize()), t.v["unsigned_tx"].get<std::string>());
    // Cuts the 22-byte P2WPKH script to 21 bytes, so no key hash can be taken from it for the
    // script code.
    t.tx.inputs[1].prevScript.pop_back();
    EXPECT_THROW(t.tx.sighash(1), std::invalid_argument);
}

TEST(Tx, AddressScripts)
{
    const Bytes keyHash = fromHex("c0cebcd6c3d3ca8c75dc5ec62ebe55330ef910e2");
    const std::string own = "snk1qcr8te4kr609gcawutmrza0j4xv80jy8zjltgjv";
    EXPECT_EQ(addressToScript(own, "snk"), p2wpkhScript(keyHash));
    // 00 is the witness version and 14 the push of 20 bytes, followed by the key hash.
    EXPECT_EQ(bytesToHex(p2wpkhScript(keyHash)), "0014c0cebcd6c3d3ca8c75dc5ec62ebe55330ef910e2");
    // A valid address under another prefix yields no value instead of throwing, and "tsnk" shows
    // that the prefix is compared whole, not by its ending.
    EXPECT_EQ(addressToScript(own, "bc"), std::nullopt);
    EXPECT_EQ(addressToScript(own, "tsnk"), std::nullopt);
}

TEST(Tx, Rfc6979Signatures)
{
    const auto vectors = loadVectors("rfc6979.json")["vectors"];
    for (const auto &v : vectors) {
        SCOPED_TRACE(v["label"].get<std::string>());
        const SecureBytes key = secretFromHex(v["private_key"].get<std::string>());
        const Bytes digest = fromHex(v["digest"].get<std::string>());
        const Bytes der = signDigest(digest, key);
        EXPECT_EQ(bytesToHex(der), v["signature_der"].get<std::string>());
        EXPECT_EQ(static_cast<int>(der.size()), v["der_length"].get<int>());
        EXPECT_EQ(bytesToHex(pubkeyOf(key)), v["public_key"].get<std::string>());
        EXPECT_EQ(signDigest(digest, key), der);

        const UInt256 r = bytesToBigInt(fromHex(v["r"].get<std::string>()));
        const UInt256 s = bytesToBigInt(fromHex(v["s"].get<std::string>()));
        // Encodes from the separate r and s, so an encoder fault can be told from a signing fault.
        EXPECT_EQ(_derEncode(r, s), der);
        EXPECT_LE(s, _halfN);

        // Our DER equals the library's own encoder.
        secp256k1_ecdsa_signature parsed;
        ASSERT_TRUE(secp256k1_ecdsa_signature_parse_der(secp256k1_context_static, &parsed, der.data(), der.size()));
        // 72 bytes hold the largest possible encoding, 2 + 2 + 33 + 2 + 33. The length passed in
        // is the capacity and comes back as the bytes written.
        unsigned char libDer[72];
        std::size_t libLen = sizeof libDer;
        ASSERT_TRUE(secp256k1_ecdsa_signature_serialize_der(secp256k1_context_static, libDer, &libLen, &parsed));
        EXPECT_EQ(Bytes(libDer, libDer + libLen), der);
    }
}

TEST(Tx, DerIntegersAreMinimal)
{
    UInt256 zero;
    UInt256 high;
    // bytes[0] is the most significant byte. Its top bit would make the DER integer negative, so a
    // zero byte goes in front and r takes 33 bytes.
    high.bytes[0] = 0x80;
    UInt256 small;
    small.bytes[31] = 0x7F;
    const Bytes der = _derEncode(high, zero);
    EXPECT_EQ(der.size(), 2u + 2 + 33 + 2 + 1);
    // The body is 2 + 33 + 2 + 1 = 38 bytes, hence 26 in hex; 21 is the 33-byte length of r and 00
    // its padding.
    EXPECT_EQ(bytesToHex(Bytes(der.begin(), der.begin() + 5)), "3026022100");
    // Zero still takes one content byte; an empty integer is not valid DER.
    EXPECT_EQ(bytesToHex(Bytes(der.end() - 3, der.end())), "020100");
    EXPECT_EQ(bytesToHex(_derEncode(small, small)), "300602017f02017f");
    // The key is the number 1, which is valid, so the 31-byte digest alone causes the refusal.
    EXPECT_THROW(signDigest(Bytes(31, 1), secretFromHex(std::string(63, '0') + "1")), std::invalid_argument);
}

} // namespace
} // namespace tamsel::wallet
