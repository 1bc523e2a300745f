/*
 * Verifies that an input may spend a P2WPKH coin. p2wpkhSpendProblem checks the form of the input
 * first, then that the public key hashes to the one in the coin's script, then the signature
 * encoding, and last the signature itself over the digest from segwitSignatureHash. The first
 * failure ends the check with its message, so later steps rely on the sizes established earlier.
 */
#include "chain/signature.h"

#include "chain/script.h"

#include "wallet/crypto_utils.h"

#include <secp256k1.h>

#include <algorithm>

namespace tamsel::devnet {

namespace {

constexpr std::size_t kCompressedKeyBytes = 33;
constexpr std::size_t kMinSignatureBytes = 9;  // DER with one-byte r and s, plus the hash type
// With r and s at 33 bytes each, DER needs 6 bytes of framing and 66 of numbers; the hash type
// makes 73.
constexpr std::size_t kMaxSignatureBytes = 73;

Bytes p2pkhScriptCode(ByteSpan keyHash)
{
    // The classic script DUP, HASH160, a 20-byte push, EQUALVERIFY, CHECKSIG. BIP143 signs this in
    // place of the witness program.
    Bytes code{0x76, 0xa9, 0x14};
    append(code, keyHash);
    code.push_back(0x88);
    code.push_back(0xac);
    return code;
}

std::string inputName(std::size_t index)
{
    return "Input " + std::to_string(index);
}

} // namespace

Hash256 segwitSignatureHash(const Transaction &tx, std::size_t index, const Bytes &scriptCode,
                            std::int64_t value, std::uint32_t hashType)
{
    // These cover all inputs and outputs, whichever input is being signed, so changing any of them
    // invalidates the signature. `hashType` is written into the preimage but does not alter what
    // is hashed, so the result fits SIGHASH_ALL.
    ByteWriter prevouts;
    ByteWriter sequences;
    for (const TxIn &in : tx.inputs) {
        prevouts.bytes(in.prevout.txid);
        prevouts.le32(in.prevout.vout);
        sequences.le32(in.sequence);
    }
    ByteWriter outputs;
    for (const TxOut &out : tx.outputs) {
        outputs.le64(static_cast<std::uint64_t>(out.value));
        outputs.varBytes(out.script);
    }
    // An index past the last input throws std::out_of_range here.
    const TxIn &in = tx.inputs.at(index);
    ByteWriter preimage;
    preimage.le32(static_cast<std::uint32_t>(tx.version));
    preimage.bytes(doubleSha256(prevouts.data()));
    preimage.bytes(doubleSha256(sequences.data()));
    preimage.bytes(in.prevout.txid);
    preimage.le32(in.prevout.vout);
    preimage.varBytes(scriptCode);
    // The amount is part of the digest, so a signature made for a different coin value fails to
    // verify.
    preimage.le64(static_cast<std::uint64_t>(value));
    preimage.le32(in.sequence);
    preimage.bytes(doubleSha256(outputs.data()));
    preimage.le32(tx.lockTime);
    preimage.le32(hashType);
    return doubleSha256(preimage.data());
}

std::optional<std::string> p2wpkhSpendProblem(const Transaction &tx, std::size_t index,
                                              const Bytes &prevScript, std::int64_t value)
{
    const TxIn &in = tx.inputs.at(index);
    if (!isP2wpkh(prevScript))
        return inputName(index) + " spends an output this devnet cannot verify (only P2WPKH outputs can be spent).";
    if (!in.scriptSig.empty())
        return inputName(index) + " has a scriptSig; a segwit input must leave it empty.";
    if (in.witness.size() != 2)
        return inputName(index) + " needs a witness of exactly two items: a signature and a public key.";
    const Bytes &signature = in.witness[0];
    const Bytes &pubkey = in.witness[1];
    if (pubkey.size() != kCompressedKeyBytes || (pubkey[0] != 0x02 && pubkey[0] != 0x03))
        return inputName(index) + " does not carry a compressed public key.";
    // Skips the version and push-length bytes; isP2wpkh above has guaranteed the 20 bytes that
    // follow.
    const ByteSpan program(prevScript.data() + 2, 20);
    const Bytes keyHash = wallet::hash160(pubkey);
    if (!std::equal(keyHash.begin(), keyHash.end(), program.begin()))
        return inputName(index) + "'s public key does not match the address of the coin it spends.";
    if (signature.size() < kMinSignatureBytes || signature.size() > kMaxSignatureBytes)
        return inputName(index) + " has a signature of impossible length.";
    // The last byte is the hash type and not part of the DER data, which is why the parser below
    // gets one byte less.
    if (signature.back() != kSighashAll)
        return inputName(index) + " is not signed with SIGHASH_ALL, the only hash type this devnet accepts.";

    // Parsing and verifying need no precomputed signing tables, so the library's static context is
    // enough.
    const secp256k1_context *ctx = secp256k1_context_static;
    secp256k1_ecdsa_signature sig;
    if (secp256k1_ecdsa_signature_parse_der(ctx, &sig, signature.data(), signature.size() - 1) != 1)
        return inputName(index) + " has a signature that is not strict DER.";
    secp256k1_ecdsa_signature normalized;
    // A non-zero return means S was in the upper half. The verifier refuses such signatures too,
    // but testing here gives a more precise reason.
    if (secp256k1_ecdsa_signature_normalize(ctx, &normalized, &sig) != 0)
        return inputName(index) + " has a high-S signature; signatures must use the low S value.";
    secp256k1_pubkey key;
    if (secp256k1_ec_pubkey_parse(ctx, &key, pubkey.data(), pubkey.size()) != 1)
        return inputName(index) + " carries a public key that is not on the curve.";
    const Hash256 digest = segwitSignatureHash(tx, index, p2pkhScriptCode(program), value, kSighashAll);
    if (secp256k1_ecdsa_verify(ctx, &sig, digest.data(), &key) != 1)
        return inputName(index) + " has a signature that does not verify.";
    return std::nullopt;
}

} // namespace tamsel::devnet
