// Reads a coinbase transaction (non-witness serialization) into its BIP34
// height and its outputs, refusing anything a coinbase may not be. Both the
// solo work check and the pool payout check prove with it who a block pays.
#pragma once

#include "wallet/bytes.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamsel::mining::detail {

struct CbOut {
    int64_t value = 0; // base units, never negative once read
    Bytes script;
};

struct Coinbase {
    int64_t height = 0; // from the BIP34 push at the start of the scriptSig
    std::vector<CbOut> outputs;
};

// A coinbase the reader refuses; what() is the one-line reason
// ("coinbase truncated", "coinbase has 17 outputs", ...).
class BadCoinbase : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A cursor over the coinbase bytes. Every number is little-endian.
class Reader {
public:
    explicit Reader(const Bytes &bytes) : _bytes(bytes) {}

    // The next n bytes; BadCoinbase "coinbase truncated" when fewer remain.
    Bytes take(std::size_t n);
    std::uint32_t u32();
    int64_t i64();
    // 1, 3 or 5 bytes (non-minimal forms accepted); the 9-byte form is refused.
    std::uint64_t compactSize();

    std::size_t position() const { return _position; }
    bool atEnd() const { return _position == _bytes.size(); }

private:
    const std::uint8_t *advance(std::size_t n);

    const Bytes &_bytes;
    std::size_t _position = 0;
};

// Reads the whole coinbase; raises BadCoinbase with the reason it is refused.
Coinbase readCoinbase(const Bytes &coinbase);

// An exact sum of output values. Up to 16 outputs of up to 2^63 − 1 each can
// exceed 64 bits, so the sum carries a high word instead of wrapping.
class SatTotal {
public:
    void add(int64_t value);
    bool isZero() const { return _high == 0 && _low == 0; }
    bool equals(int64_t value) const;
    // Decimal digits of the exact total.
    std::string toString() const;

private:
    std::uint64_t _high = 0;
    std::uint64_t _low = 0;
};

// The outputs split by whether their script is the wallet's, byte for byte.
struct OutputSplit {
    SatTotal wallet;
    SatTotal foreign;
};
OutputSplit splitOutputs(const Coinbase &coinbase, const Bytes &walletScript);

} // namespace tamsel::mining::detail
