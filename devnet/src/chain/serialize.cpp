/*
 * Writes and reads integers, compact sizes, hashes and byte strings in little-endian form. The
 * writer appends to a buffer of its own; the reader moves a position through borrowed bytes, which
 * must outlive it. Each fixed-size read calls need before it touches the data or moves the
 * position.
 */
#include "chain/serialize.h"

#include <algorithm>

namespace tamsel::devnet {

void ByteWriter::le32(std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        _out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void ByteWriter::le64(std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        _out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void ByteWriter::varint(std::uint64_t value)
{
    // The shortest form is chosen, as the reader refuses longer ones: 252 is the single byte FC,
    // 253 becomes FD FD 00 and 65536 becomes FE 00 00 01 00.
    if (value < 0xFD) {
        u8(static_cast<std::uint8_t>(value));
    } else if (value <= 0xFFFF) {
        u8(0xFD);
        u8(static_cast<std::uint8_t>(value));
        u8(static_cast<std::uint8_t>(value >> 8));
    } else if (value <= 0xFFFFFFFF) {
        u8(0xFE);
        le32(static_cast<std::uint32_t>(value));
    } else {
        u8(0xFF);
        le64(value);
    }
}

void ByteWriter::varBytes(ByteSpan data)
{
    varint(data.size());
    bytes(data);
}

void ByteReader::need(std::size_t count) const
{
    // Comparing with what remains, rather than adding `count` to the position, keeps a huge count
    // from overflowing.
    if (count > remaining())
        throw MalformedData("The data ends in the middle of a field.");
}

std::uint8_t ByteReader::u8()
{
    need(1);
    return _data[_pos++];
}

std::uint8_t ByteReader::peek() const
{
    need(1);
    return _data[_pos];
}

std::uint32_t ByteReader::le32()
{
    need(4);
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(_data[_pos + i]) << (8 * i);
    _pos += 4;
    return value;
}

std::uint64_t ByteReader::le64()
{
    need(8);
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= std::uint64_t(_data[_pos + i]) << (8 * i);
    _pos += 8;
    return value;
}

std::uint64_t ByteReader::varint(std::uint64_t limit)
{
    const std::uint8_t first = u8();
    std::uint64_t value = first;
    // The smallest value that justifies the prefix read. FD 05 00 decodes to 5, below 0xFD, and is
    // refused, so a number has one valid encoding.
    std::uint64_t smallest = 0;
    if (first == 0xFD) {
        need(2);
        value = std::uint64_t(_data[_pos]) | std::uint64_t(_data[_pos + 1]) << 8;
        _pos += 2;
        smallest = 0xFD;
    } else if (first == 0xFE) {
        value = le32();
        smallest = 0x10000;
    } else if (first == 0xFF) {
        value = le64();
        smallest = 0x100000000ULL;
    }
    if (value < smallest)
        throw MalformedData("A length or count is not in its shortest form.");
    // Callers may size memory or loops by the result, so the limit applies before they see it.
    if (value > limit)
        throw MalformedData("A length or count is larger than allowed.");
    return value;
}

Bytes ByteReader::bytes(std::size_t count)
{
    // The check comes before the allocation, so a false length cannot reserve more memory than the
    // input has bytes.
    need(count);
    Bytes out(_data.begin() + static_cast<std::ptrdiff_t>(_pos),
              _data.begin() + static_cast<std::ptrdiff_t>(_pos + count));
    _pos += count;
    return out;
}

Hash256 ByteReader::hash()
{
    need(32);
    Hash256 out{};
    std::copy_n(_data.begin() + static_cast<std::ptrdiff_t>(_pos), 32, out.begin());
    _pos += 32;
    return out;
}

Bytes ByteReader::varBytes(std::size_t limit)
{
    const auto count = static_cast<std::size_t>(varint(limit));
    return bytes(count);
}

} // namespace tamsel::devnet
