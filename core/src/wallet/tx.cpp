#include "wallet/tx.h"

#include "wallet/bech32.h"
#include "wallet/hex.h"
#include "wallet/secp_context.h"

#include <algorithm>
#include <stdexcept>

namespace tamsel::wallet {

namespace {

constexpr std::size_t kTxidHexDigits = 64;
constexpr std::size_t kP2wpkhScriptSize = 22;
constexpr std::size_t kDigestSize = 32;

void append(Bytes &out, ByteView bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The 20-byte key hash inside a pay-to-witness-public-key-hash script.
ByteView keyHashOf(const Bytes &script)
{
    if (script.size() != kP2wpkhScriptSize || script[0] != 0x00 || script[1] != 0x14)
        throw std::invalid_argument("input script is not pay-to-witness-public-key-hash");
    return ByteView(script).subspan(2, 20);
}

Bytes serializeOutput(const TxOut &out)
{
    Bytes bytes = _le64(static_cast<std::uint64_t>(out.value));
    append(bytes, varint(out.script.size()));
    append(bytes, out.script);
    return bytes;
}

// Minimal unsigned big-endian form for DER, with a 0x00 before a top bit.
Bytes derInteger(const UInt256 &value)
{
    const auto &b = value.bytes;
    auto first = std::find_if(b.begin(), b.end(), [](std::uint8_t x) { return x != 0; });
    Bytes out;
    out.reserve(b.size() + 1);
    if (first == b.end() || (*first & 0x80))
        out.push_back(0x00);
    out.insert(out.end(), first, b.end());
    return out;
}

} // namespace

Bytes TxIn::outpoint() const
{
    if (txid.size() != kTxidHexDigits)
        throw std::invalid_argument("transaction id must be 64 hex digits");
    Bytes out(kTxidHexDigits / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hexDigitValue(txid[2 * i]);
        const int lo = hexDigitValue(txid[2 * i + 1]);
        if (hi < 0 || lo < 0)
            throw std::invalid_argument("transaction id must be 64 hex digits");
        out[out.size() - 1 - i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    append(out, _le32(vout));
    return out;
}

Bytes Transaction::serializeWith(bool witness) const
{
    Bytes out = _le32(static_cast<std::uint32_t>(version));
    if (witness)
        out.insert(out.end(), {0x00, 0x01});
    append(out, varint(inputs.size()));
    for (const TxIn &in : inputs) {
        append(out, in.outpoint());
        out.push_back(0x00); // empty script signature
        append(out, _le32(in.sequence));
    }
    append(out, varint(outputs.size()));
    for (const TxOut &o : outputs)
        append(out, serializeOutput(o));
    if (witness) {
        for (const TxIn &in : inputs) {
            if (!in.signature) {
                out.push_back(0x00);
                continue;
            }
            const Bytes pubkey = in.pubkey.value_or(Bytes{});
            out.push_back(0x02);
            append(out, varint(in.signature->size()));
            append(out, *in.signature);
            append(out, varint(pubkey.size()));
            append(out, pubkey);
        }
    }
    append(out, _le32(lockTime));
    return out;
}

Bytes Transaction::serialize() const
{
    const bool anySigned =
        std::any_of(inputs.begin(), inputs.end(), [](const TxIn &in) { return in.signature.has_value(); });
    return serializeWith(anySigned);
}

std::string Transaction::txid() const
{
    Bytes hash = sha256d(serializeWith(false));
    std::reverse(hash.begin(), hash.end());
    return bytesToHex(hash);
}

std::int64_t Transaction::vsize() const
{
    const auto full = static_cast<std::int64_t>(serialize().size());
    const auto base = static_cast<std::int64_t>(serializeWith(false).size());
    return (3 * base + full + 3) / 4;
}

Bytes Transaction::sighashPreimage(std::size_t index) const
{
    const TxIn &in = inputs.at(index);

    Bytes prevouts;
    Bytes sequences;
    for (const TxIn &each : inputs) {
        append(prevouts, each.outpoint());
        append(sequences, _le32(each.sequence));
    }
    Bytes outs;
    for (const TxOut &o : outputs)
        append(outs, serializeOutput(o));

    Bytes scriptCode{0x19, 0x76, 0xA9, 0x14};
    append(scriptCode, keyHashOf(in.prevScript));
    scriptCode.insert(scriptCode.end(), {0x88, 0xAC});

    Bytes pre = _le32(static_cast<std::uint32_t>(version));
    append(pre, sha256d(prevouts));
    append(pre, sha256d(sequences));
    append(pre, in.outpoint());
    append(pre, scriptCode);
    append(pre, _le64(static_cast<std::uint64_t>(in.value)));
    append(pre, _le32(in.sequence));
    append(pre, sha256d(outs));
    append(pre, _le32(lockTime));
    append(pre, _le32(kSighashAll));
    return pre;
}

Bytes Transaction::sighash(std::size_t index) const
{
    return sha256d(sighashPreimage(index));
}

void Transaction::sign(std::span<const SecureBytes> keys)
{
    if (keys.size() != inputs.size())
        throw std::invalid_argument("one key per input");
    // Every signature commits to all inputs and outputs, so all digests are
    // taken before the first input changes.
    std::vector<Bytes> digests;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        digests.push_back(sighash(i));
    std::vector<std::pair<Bytes, Bytes>> witnesses;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        Bytes sig = signDigest(digests[i], keys[i]);
        sig.push_back(kSighashAll);
        witnesses.emplace_back(std::move(sig), pubkeyOf(keys[i]));
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        inputs[i].signature = std::move(witnesses[i].first);
        inputs[i].pubkey = std::move(witnesses[i].second);
    }
}

Bytes varint(std::uint64_t n)
{
    if (n < 0xFD)
        return {static_cast<std::uint8_t>(n)};
    Bytes out;
    int width = 0;
    if (n <= 0xFFFF) {
        out.push_back(0xFD);
        width = 2;
    } else if (n <= 0xFFFFFFFFu) {
        out.push_back(0xFE);
        width = 4;
    } else {
        out.push_back(0xFF);
        width = 8;
    }
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    return out;
}

Bytes _le32(std::uint32_t n)
{
    return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
}

Bytes _le64(std::uint64_t n)
{
    Bytes out(8);
    for (int i = 0; i < 8; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    return out;
}

std::string bytesToHex(ByteView bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string bytesToHex(const Bytes &bytes)
{
    return bytesToHex(ByteView(bytes));
}

Bytes p2wpkhScript(const Bytes &keyHash)
{
    if (keyHash.size() != 20)
        throw std::invalid_argument("key hash must be 20 bytes");
    Bytes script;
    script.reserve(2 + keyHash.size());
    script.push_back(0x00);
    script.push_back(0x14);
    append(script, keyHash);
    return script;
}

std::optional<Bytes> addressToScript(std::string_view address, std::string_view hrp)
{
    const auto decoded = segwitDecode(hrp, address);
    if (!decoded)
        return std::nullopt;
    const Bytes &program = decoded->second;
    Bytes script;
    script.reserve(2 + program.size());
    script.push_back(0x00);
    script.push_back(static_cast<std::uint8_t>(program.size()));
    append(script, program);
    return script;
}

Bytes signDigest(const Bytes &digest, const SecureBytes &key)
{
    if (digest.size() != kDigestSize)
        throw std::invalid_argument("digest must be 32 bytes");
    if (!isValidPrivateKey(key))
        throw std::invalid_argument("private key out of range");
    secp256k1_ecdsa_signature sig;
    // A null nonce function selects RFC 6979 with HMAC-SHA256 and no extra data.
    if (!secp256k1_ecdsa_sign(detail::secpContext(), &sig, digest.data(), key.data(), nullptr, nullptr))
        throw std::runtime_error("The signature could not be made.");
    secp256k1_ecdsa_signature lowS;
    secp256k1_ecdsa_signature_normalize(secp256k1_context_static, &lowS, &sig);
    std::uint8_t compact[64];
    secp256k1_ecdsa_signature_serialize_compact(secp256k1_context_static, compact, &lowS);
    UInt256 r;
    UInt256 s;
    std::copy(compact, compact + 32, r.bytes.begin());
    std::copy(compact + 32, compact + 64, s.bytes.begin());
    return _derEncode(r, s);
}

Bytes _derEncode(const UInt256 &r, const UInt256 &s)
{
    const Bytes rb = derInteger(r);
    const Bytes sb = derInteger(s);
    Bytes out;
    out.reserve(rb.size() + sb.size() + 6);
    out.push_back(0x30);
    out.push_back(static_cast<std::uint8_t>(rb.size() + sb.size() + 4));
    out.push_back(0x02);
    out.push_back(static_cast<std::uint8_t>(rb.size()));
    append(out, rb);
    out.push_back(0x02);
    out.push_back(static_cast<std::uint8_t>(sb.size()));
    append(out, sb);
    return out;
}

} // namespace tamsel::wallet
