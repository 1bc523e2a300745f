// The chain's transactions: the model, the BIP144 wire form and its parser,
// transaction ids and sizes.
#pragma once

#include "chain/hash.h"
#include "chain/serialize.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamsel::devnet {

// Upper bounds for what a transaction may hold; they keep a hostile
// transaction from costing more than a little memory and time.
inline constexpr std::size_t kMaxTransactionBytes = 100'000;
inline constexpr std::size_t kMaxScriptBytes = 10'000;
inline constexpr std::size_t kMaxWitnessItems = 100;
inline constexpr std::size_t kMaxWitnessItemBytes = 10'000;

// Raised for bytes that are not a transaction.
class MalformedTransaction : public MalformedData {
public:
    using MalformedData::MalformedData;
};

struct OutPoint {
    Hash256 txid{};          // internal order
    std::uint32_t vout = 0;

    friend auto operator<=>(const OutPoint &, const OutPoint &) = default;
};

struct TxIn {
    OutPoint prevout;
    Bytes scriptSig;
    std::uint32_t sequence = 0xFFFFFFFF;
    std::vector<Bytes> witness;
};

struct TxOut {
    std::int64_t value = 0;  // base units
    Bytes script;
};

struct Transaction {
    std::int32_t version = 2;
    std::vector<TxIn> inputs;
    std::vector<TxOut> outputs;
    std::uint32_t lockTime = 0;

    // Reads exactly one transaction in the BIP144 form (with or without
    // witness data) and nothing after it.
    static Transaction parse(ByteSpan bytes);
    // Reads one transaction from a longer stream (blocks, the chain file).
    static Transaction read(ByteReader &reader);

    // The wire form; with marker, flag and witnesses when any input has a witness.
    Bytes serialize() const;
    Bytes serializeWithoutWitness() const;
    void write(ByteWriter &out, bool withWitness) const;

    Hash256 txid() const;
    Hash256 wtxid() const;
    std::size_t weight() const;
    // Virtual size: the weight divided by 4, rounded up.
    std::size_t vsize() const;

    bool hasWitness() const;
    // One input spending the null outpoint with index 0xFFFFFFFF.
    bool isCoinbase() const;
};

} // namespace tamsel::devnet
