// Block headers, blocks and their merkle trees.
#pragma once

#include "chain/transaction.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tamsel::devnet {

using HeaderBytes = std::array<std::uint8_t, 80>;

struct BlockHeader {
    std::int32_t version = 0;
    Hash256 prevHash{};     // internal order
    Hash256 merkleRoot{};   // internal order
    std::uint32_t time = 0;
    std::uint32_t bits = 0; // compact target
    std::uint32_t nonce = 0;

    // 80 bytes: version, previous hash, merkle root, time, bits, nonce.
    HeaderBytes serialize() const;
    static BlockHeader parse(const HeaderBytes &bytes);
    // The block id: double SHA-256 of the 80 bytes.
    Hash256 hash() const;
};

struct Block {
    BlockHeader header;
    std::vector<Transaction> transactions; // the coinbase first

    Bytes serialize() const;
    static Block read(ByteReader &reader);
};

// The root over the given leaves; an odd node at any level is paired with itself.
Hash256 merkleRoot(std::vector<Hash256> leaves);

// The hashes that link leaf 0 to the root, leaf level first: folding them into
// the first leaf with hashPair(running, step) gives merkleRoot(leaves).
std::vector<Hash256> merkleBranchOfFirst(std::vector<Hash256> leaves);

} // namespace tamsel::devnet
