/*
 * Converts transactions between their wire bytes and the in-memory model, and derives ids and
 * sizes from those bytes. parse wraps read for a buffer that must hold exactly one transaction,
 * while read leaves the reader after the last byte so that a caller can go on from there. write is
 * the one encoder: both serialize methods call it, and the ids and sizes encode the transaction
 * again on each call, with nothing cached. The field order in read and write must therefore stay
 * the same.
 */
#include "chain/transaction.h"

#include <algorithm>

namespace tamsel::devnet {

namespace {

constexpr std::uint8_t kWitnessFlag = 0x01;
constexpr std::uint32_t kNullIndex = 0xFFFFFFFF;

} // namespace

Transaction Transaction::parse(ByteSpan bytes)
{
    if (bytes.size() > kMaxTransactionBytes)
        throw MalformedTransaction("The transaction is larger than "
                                   + std::to_string(kMaxTransactionBytes) + " bytes.");
    ByteReader reader(bytes);
    Transaction tx = read(reader);
    if (!reader.atEnd())
        throw MalformedTransaction("There are bytes after the end of the transaction.");
    return tx;
}

Transaction Transaction::read(ByteReader &reader)
{
    try {
        Transaction tx;
        tx.version = static_cast<std::int32_t>(reader.le32());
        bool witness = false;
        // A zero where the input count belongs is the segwit marker, so it has to be looked at
        // before the count is read. A transaction encoded with zero inputs takes this path too and
        // is not read as an empty input list.
        if (reader.peek() == 0x00) {
            reader.u8();
            if (reader.u8() != kWitnessFlag)
                throw MalformedTransaction("The transaction has an unknown witness flag.");
            witness = true;
        }
        const auto inputCount = reader.varint(kMaxTransactionBytes);
        for (std::uint64_t i = 0; i < inputCount; ++i) {
            TxIn in;
            in.prevout.txid = reader.hash();
            in.prevout.vout = reader.le32();
            in.scriptSig = reader.varBytes(kMaxScriptBytes);
            in.sequence = reader.le32();
            tx.inputs.push_back(std::move(in));
        }
        const auto outputCount = reader.varint(kMaxTransactionBytes);
        for (std::uint64_t i = 0; i < outputCount; ++i) {
            TxOut out;
            out.value = static_cast<std::int64_t>(reader.le64());
            out.script = reader.varBytes(kMaxScriptBytes);
            tx.outputs.push_back(std::move(out));
        }
        if (witness) {
            for (TxIn &in : tx.inputs) {
                const auto items = reader.varint(kMaxWitnessItems);
                for (std::uint64_t i = 0; i < items; ++i)
                    in.witness.push_back(reader.varBytes(kMaxWitnessItemBytes));
            }
            // write emits the marker and flag only when some input has a witness, so a marked
            // transaction without one could not be written back in the same form.
            if (!tx.hasWitness())
                throw MalformedTransaction("The transaction is marked as segwit but carries no witness data.");
        }
        tx.lockTime = reader.le32();
        return tx;
    } catch (const MalformedTransaction &) {
        // MalformedTransaction derives from MalformedData, so this handler has to come first;
        // otherwise the messages thrown above would get the prefix added below.
        throw;
    } catch (const MalformedData &e) {
        throw MalformedTransaction(std::string("The transaction cannot be read: ") + e.what());
    }
}

void Transaction::write(ByteWriter &out, bool withWitness) const
{
    const bool witness = withWitness && hasWitness();
    out.le32(static_cast<std::uint32_t>(version));
    if (witness) {
        out.u8(0x00);
        out.u8(kWitnessFlag);
    }
    out.varint(inputs.size());
    for (const TxIn &in : inputs) {
        out.bytes(in.prevout.txid);
        out.le32(in.prevout.vout);
        out.varBytes(in.scriptSig);
        out.le32(in.sequence);
    }
    out.varint(outputs.size());
    for (const TxOut &o : outputs) {
        out.le64(static_cast<std::uint64_t>(o.value));
        out.varBytes(o.script);
    }
    if (witness) {
        for (const TxIn &in : inputs) {
            out.varint(in.witness.size());
            for (const Bytes &item : in.witness)
                out.varBytes(item);
        }
    }
    out.le32(lockTime);
}

Bytes Transaction::serialize() const
{
    ByteWriter out;
    write(out, true);
    return out.take();
}

Bytes Transaction::serializeWithoutWitness() const
{
    ByteWriter out;
    write(out, false);
    return out.take();
}

Hash256 Transaction::txid() const
{
    return doubleSha256(serializeWithoutWitness());
}

Hash256 Transaction::wtxid() const
{
    return doubleSha256(serialize());
}

std::size_t Transaction::weight() const
{
    // Bytes outside the witness count four times, since they are in both encodings; marker, flag
    // and witness bytes count once. With 100 bytes without the witness and 150 with it the weight
    // is 450, and vsize gives (450 + 3) / 4 = 113.
    return 3 * serializeWithoutWitness().size() + serialize().size();
}

std::size_t Transaction::vsize() const
{
    return (weight() + 3) / 4;
}

bool Transaction::hasWitness() const
{
    return std::any_of(inputs.begin(), inputs.end(), [](const TxIn &in) { return !in.witness.empty(); });
}

bool Transaction::isCoinbase() const
{
    if (inputs.size() != 1)
        return false;
    const OutPoint &p = inputs.front().prevout;
    return p.vout == kNullIndex
        && std::all_of(p.txid.begin(), p.txid.end(), [](std::uint8_t b) { return b == 0; });
}

} // namespace tamsel::devnet
