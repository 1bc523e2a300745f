/*
 * Follows keys from a seed through the BIP 32 tree to the wallet's address, comparing each stage
 * with published vectors. Lower-level tests cover path parsing, the 32-byte integers, hashing and
 * public keys that the derivation depends on. The wallet tests add ownership: a Wallet can be
 * moved but not copied, and the source is left without its secrets. SecureBytes is checked for
 * equality, clearing and what it prints.
 */
#include "vectors.h"
#include "wallet/bech32.h"
#include "wallet/bip32.h"
#include "wallet/bip39.h"
#include "wallet/crypto_utils.h"
#include "wallet/tx.h"
#include "wallet/wallet.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace tamsel::wallet {
namespace {

using testing::fromHex;
using testing::loadVectors;
using testing::vectorHex;

std::string pathOf(const std::string &hardenedWithQuote)
{
    std::string out = hardenedWithQuote;
    // Both marks for a hardened step must lead to the same node, so a published path such as
    // m/0'/1 is also tried as m/0h/1.
    std::replace(out.begin(), out.end(), '\'', 'h');
    return out;
}

TEST(Bip32, PublishedVectorsHoldForEveryNode)
{
    const auto vectors = loadVectors("bip32.json")["vectors"];
    for (const auto &vector : vectors) {
        SCOPED_TRACE(vector["name"].get<std::string>());
        const ExtendedPrivateKey master = ExtendedPrivateKey::fromSeed(fromHex(vector["seed"].get<std::string>()));
        // The master node has no parent, and its published parent fingerprint is zero.
        std::uint32_t parentFingerprint = 0;
        for (const auto &chain : vector["chains"]) {
            const std::string path = chain["path"];
            SCOPED_TRACE(path);
            const ExtendedPrivateKey node = master.derivePath(path);
            EXPECT_EQ(vectorHex(node.key()), chain["private_key"].get<std::string>());
            EXPECT_EQ(vectorHex(node.chainCode()), chain["chain_code"].get<std::string>());
            EXPECT_EQ(bytesToHex(node.publicKey()), chain["public_key"].get<std::string>());
            EXPECT_EQ(node.depth(), chain["depth"].get<int>());
            // The vectors hold fingerprints as hex text, while the node returns a number, hence
            // the conversion with base 16.
            EXPECT_EQ(node.fingerprint(), std::stoul(chain["fingerprint"].get<std::string>(), nullptr, 16));
            EXPECT_EQ(parentFingerprint, std::stoul(chain["parent_fingerprint"].get<std::string>(), nullptr, 16));
            // Carrying the value forward works because each chain in a vector is the direct child
            // of the one before it. Reordering the chains in the data file would break the
            // comparison above.
            parentFingerprint = node.fingerprint();
            // The same path with "h" for every "'".
            EXPECT_EQ(master.derivePath(pathOf(path)).key(), node.key());
        }
    }
}

TEST(Bip32, StepwiseDerivationEqualsThePath)
{
    const ExtendedPrivateKey master = ExtendedPrivateKey::fromSeed(fromHex("009e604a6e419cd6a010ed980eea3d8a"));
    // A hardened index is the plain one plus kHardenedOffset, so these three steps are 0', 1 and
    // 2'. The chain code is compared as well as the key, since further children depend on both.
    const ExtendedPrivateKey stepwise = master.derive(kHardenedOffset).derive(1).derive(kHardenedOffset + 2);
    EXPECT_EQ(stepwise.key(), master.derivePath("m/0'/1/2'").key());
    EXPECT_EQ(stepwise.chainCode(), master.derivePath("m/0'/1/2'").chainCode());
    EXPECT_EQ(master.derivePath("m").key(), master.key());
}

TEST(Bip32, MalformedPathsAreRefused)
{
    const ExtendedPrivateKey master = ExtendedPrivateKey::fromSeed(fromHex("009e604a6e419cd6a010ed980eea3d8a"));
    // These paths fail on their beginning, before an index is read, so the exact message can be
    // expected.
    for (const char *path : {"", "0/1", "M/0", "/m/0", "n/0", "m0"}) {
        SCOPED_TRACE(path);
        try {
            master.derivePath(path);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), "path must start with m/");
        }
    }
    // Here the beginning is right and an index is wrong, so only the exception type is checked. An
    // empty step, a sign, a hex form and a doubled mark are refused, and so is 2147483648, the
    // first number beyond the 31 bits an index may use.
    for (const char *path : {"m/", "m/x", "m/1'/", "m/-1", "m/+1", "m/2147483648", "m/2147483648'", "m/1''", "m/0x1"}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(master.derivePath(path), std::invalid_argument);
    }
}

TEST(Wallet, Bip84FirstReceiveKeyAndItsSnkAddress)
{
    const auto v = loadVectors("bip84.json");
    const auto &first = v["addresses"][0];
    // Stops at once if the vector's path is not the wallet's own, as every comparison below would
    // then concern a different key.
    ASSERT_EQ(first["path"], std::string(kReceivePath));

    const Wallet wallet = Wallet::fromMnemonic(v["mnemonic"].get<std::string>());
    EXPECT_EQ(vectorHex(wallet.privKey()), first["private_key"].get<std::string>());
    EXPECT_EQ(bytesToHex(wallet.publicKey()), first["public_key"].get<std::string>());
    EXPECT_EQ(bytesToHex(wallet.keyHash()), first["key_hash"].get<std::string>());
    EXPECT_EQ(wallet.address(), first["address_snk"].get<std::string>());
    EXPECT_EQ(wallet.hrp(), "snk");
    EXPECT_EQ(wallet.mnemonic(), v["mnemonic"].get<std::string>());
    const std::vector<std::string> words = wallet.words();
    ASSERT_EQ(words.size(), 12u);
    EXPECT_EQ(words.front(), "abandon");
    EXPECT_EQ(words.back(), "about");
}

TEST(Wallet, OtherBip84KeysAndTheAccountNode)
{
    const auto v = loadVectors("bip84.json");
    // The seed is a temporary and view() refers into it. It lives until the end of this statement,
    // so fromSeed must be finished with the bytes when it returns.
    const ExtendedPrivateKey master = ExtendedPrivateKey::fromSeed(mnemonicToSeed(v["mnemonic"].get<std::string>()).view());
    const ExtendedPrivateKey account = master.derivePath(v["account"]["path"].get<std::string>());
    EXPECT_EQ(vectorHex(account.key()), v["account"]["private_key"].get<std::string>());
    EXPECT_EQ(vectorHex(account.chainCode()), v["account"]["chain_code"].get<std::string>());
    for (const auto &a : v["addresses"]) {
        SCOPED_TRACE(a["path"].get<std::string>());
        const ExtendedPrivateKey node = master.derivePath(a["path"].get<std::string>());
        EXPECT_EQ(bytesToHex(hash160(node.publicKey())), a["key_hash"].get<std::string>());
        // An address is the encoded hash160 of the compressed public key, so this repeats by hand
        // what Wallet::address() must produce.
        EXPECT_EQ(segwitEncode(hash160(node.publicKey())), a["address_snk"].get<std::string>());
    }
}

TEST(Wallet, MovesButNeverCopiesAndWipesWhatItLeaves)
{
    // Checked at compile time: copying would leave a second set of secrets to wipe, and a move
    // that could throw would make standard containers unable to relocate wallets without risk.
    static_assert(!std::is_copy_constructible_v<Wallet>);
    static_assert(!std::is_copy_assignable_v<Wallet>);
    static_assert(std::is_nothrow_move_constructible_v<Wallet>);

    const std::string phrase = loadVectors("bip84.json")["mnemonic"];
    Wallet first = Wallet::fromMnemonic(phrase);
    const std::string address = first.address();
    // The key is copied out before the move, because afterwards the source is empty and there
    // would be nothing to compare with.
    const SecureBytes key = first.privKey();

    Wallet second = std::move(first);
    EXPECT_EQ(second.address(), address);
    EXPECT_EQ(second.privKey(), key);
    EXPECT_TRUE(first.mnemonic().empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(first.privKey().empty());

    // The target already holds another phrase, so this covers move assignment replacing existing
    // secrets, not just filling an empty object.
    Wallet third = Wallet::fromMnemonic(generateMnemonic());
    third = std::move(second);
    EXPECT_EQ(third.address(), address);
    EXPECT_EQ(third.mnemonic(), phrase);
}

TEST(CryptoUtils, BigIntegers)
{
    const Bytes one = bigIntTo32(bytesToBigInt(Bytes{0x01}));
    EXPECT_EQ(one.size(), 32u);
    // Integers are big-endian and padded on the left, so the value 1 ends up in the last of the 32
    // bytes.
    EXPECT_EQ(one, [] { Bytes b(32, 0); b[31] = 1; return b; }());
    EXPECT_TRUE(bytesToBigInt(Bytes{}).isZero());
    EXPECT_EQ(bigIntTo32(bytesToBigInt(Bytes(32, 0xFF))), Bytes(32, 0xFF));
    // An input longer than 32 bytes is accepted while the surplus leading byte is zero. Once that
    // byte is 1, the value no longer fits in 256 bits and must be refused, not truncated.
    Bytes wide(33, 0);
    wide[32] = 7;
    EXPECT_EQ(bytesToBigInt(wide), bytesToBigInt(Bytes{7}));
    wide[0] = 1;
    EXPECT_THROW(bytesToBigInt(wide), std::invalid_argument);
    // Numeric order, whatever the lengths they were read from.
    EXPECT_GT(bytesToBigInt(Bytes{0x01, 0x00}), bytesToBigInt(Bytes{0xFF}));

    // halfN is n >> 1: doubling it and adding the dropped low bit gives n.
    UInt256 doubled;
    // The curve order is odd, so halving it drops a 1, and that bit enters as the first carry.
    unsigned carry = 1;
    for (int i = 31; i >= 0; --i) {
        // Works from the lowest byte up: 0xA0 with a carry of 1 gives 0x141, so 0x41 is stored and
        // 1 moves on to the next byte.
        const unsigned v = (unsigned(_halfN.bytes[i]) << 1) | carry;
        doubled.bytes[i] = static_cast<std::uint8_t>(v);
        carry = v >> 8;
    }
    // A carry left here would mean the doubled value exceeds 256 bits, which the comparison of 32
    // bytes alone would miss.
    EXPECT_EQ(carry, 0u);
    EXPECT_EQ(doubled, curveN);
}

TEST(CryptoUtils, HashesAndPublicKeys)
{
    EXPECT_EQ(bytesToHex(sha256d(Bytes{})), "5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456");
    EXPECT_EQ(bytesToHex(hash160(Bytes{})), "b472a266d0bd89c13706a4132ccfb16f7c3b9fcb");
    SecureBytes one(32);
    one[31] = 1;
    // Private key 1 yields the curve's generator point itself. The prefix 02 marks the compressed
    // form with an even y.
    EXPECT_EQ(bytesToHex(pubkeyOf(one)), "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
    // A private key must lie between 1 and the curve order minus 1 and be exactly 32 bytes long.
    // Zero, the order itself and 31 bytes each break one of these limits.
    EXPECT_THROW(pubkeyOf(SecureBytes(32)), std::invalid_argument);
    EXPECT_THROW(pubkeyOf(SecureBytes(bigIntTo32(curveN))), std::invalid_argument);
    EXPECT_THROW(pubkeyOf(SecureBytes(31)), std::invalid_argument);
}

TEST(SecureBytes, TestOutputShowsOnlyTheSize)
{
    const SecureBytes secret(Bytes{0xde, 0xad, 0xbe, 0xef});
    // A failing assertion prints its operands through this same function, so key bytes would
    // otherwise end up in test logs.
    EXPECT_EQ(::testing::PrintToString(secret), "<secret of 4 bytes>");
    SecureBytes copy = secret;
    EXPECT_EQ(copy, secret);
    copy.clear();
    EXPECT_TRUE(copy.empty());
    // The original must keep its bytes when the copy is cleared; if both shared a buffer, they
    // would still be equal.
    EXPECT_FALSE(copy == secret);
}

} // namespace
} // namespace tamsel::wallet
