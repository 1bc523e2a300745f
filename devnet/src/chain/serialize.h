// Little-endian writing and bounds-checked reading of the chain's wire formats.
#pragma once

#include "chain/hash.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tamsel::devnet {

// Bytes that do not follow the wire format they claim to be in.
class MalformedData : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteWriter {
public:
    void u8(std::uint8_t value) { _out.push_back(value); }
    void le32(std::uint32_t value);
    void le64(std::uint64_t value);
    // Compact size: one byte below 253, then 0xFD + 2, 0xFE + 4, 0xFF + 8 bytes.
    void varint(std::uint64_t value);
    void bytes(ByteSpan data) { append(_out, data); }
    // A compact size length followed by the bytes.
    void varBytes(ByteSpan data);

    const Bytes &data() const { return _out; }
    Bytes take() { return std::move(_out); }

private:
    Bytes _out;
};

// Reads from a byte string it does not own; every fault raises MalformedData.
class ByteReader {
public:
    explicit ByteReader(ByteSpan data) : _data(data) {}

    std::uint8_t u8();
    std::uint32_t le32();
    std::uint64_t le64();
    // Canonical compact size only, and not above `limit`.
    std::uint64_t varint(std::uint64_t limit);
    Bytes bytes(std::size_t count);
    Hash256 hash();
    // A compact size length (at most `limit`) followed by that many bytes.
    Bytes varBytes(std::size_t limit);

    std::uint8_t peek() const;
    std::size_t position() const { return _pos; }
    std::size_t remaining() const { return _data.size() - _pos; }
    bool atEnd() const { return _pos == _data.size(); }

private:
    void need(std::size_t count) const;

    ByteSpan _data;
    std::size_t _pos = 0;
};

} // namespace tamsel::devnet
