/*
 * Converts headers and blocks to and from bytes and computes merkle roots and branches. Block
 * reading and writing go through the header's fixed 80-byte form, and the header hash is taken
 * over those same bytes. The root and the branch both climb the tree with one shared level step,
 * so they agree on how odd levels are paired.
 */
#include "chain/block.h"

#include <algorithm>

namespace tamsel::devnet {

namespace {

// Blocks of the devnet hold few transactions; this bounds a corrupt file.
constexpr std::uint64_t kMaxBlockTransactions = 100'000;

// Three leaves a, b, c give two nodes, H(a,b) and H(c,c); the reserve rounds up for that last one.
std::vector<Hash256> nextLevel(const std::vector<Hash256> &level)
{
    std::vector<Hash256> up;
    up.reserve((level.size() + 1) / 2);
    for (std::size_t i = 0; i < level.size(); i += 2) {
        const Hash256 &left = level[i];
        const Hash256 &right = i + 1 < level.size() ? level[i + 1] : level[i];
        up.push_back(hashPair(left, right));
    }
    return up;
}

} // namespace

HeaderBytes BlockHeader::serialize() const
{
    ByteWriter out;
    out.le32(static_cast<std::uint32_t>(version));
    out.bytes(prevHash);
    out.bytes(merkleRoot);
    out.le32(time);
    out.le32(bits);
    out.le32(nonce);
    HeaderBytes bytes{};
    // The fields add up to 4+32+32+4+4+4 = 80 bytes, exactly the array's size; another field would
    // overrun it.
    std::copy(out.data().begin(), out.data().end(), bytes.begin());
    return bytes;
}

BlockHeader BlockHeader::parse(const HeaderBytes &bytes)
{
    ByteReader in(bytes);
    BlockHeader h;
    h.version = static_cast<std::int32_t>(in.le32());
    h.prevHash = in.hash();
    h.merkleRoot = in.hash();
    h.time = in.le32();
    h.bits = in.le32();
    h.nonce = in.le32();
    return h;
}

Hash256 BlockHeader::hash() const
{
    return doubleSha256(serialize());
}

Bytes Block::serialize() const
{
    ByteWriter out;
    out.bytes(header.serialize());
    out.varint(transactions.size());
    for (const Transaction &tx : transactions)
        tx.write(out, true);
    return out.take();
}

// Leaves the reader just past the block, so blocks stored back to back can be read in turn.
Block Block::read(ByteReader &reader)
{
    HeaderBytes raw{};
    const Bytes headerBytes = reader.bytes(raw.size());
    std::copy(headerBytes.begin(), headerBytes.end(), raw.begin());
    Block block;
    block.header = BlockHeader::parse(raw);
    const auto count = reader.varint(kMaxBlockTransactions);
    for (std::uint64_t i = 0; i < count; ++i)
        block.transactions.push_back(Transaction::read(reader));
    return block;
}

Hash256 merkleRoot(std::vector<Hash256> leaves)
{
    // No leaves give the zero hash, and a single leaf is its own root.
    if (leaves.empty())
        return Hash256{};
    while (leaves.size() > 1)
        leaves = nextLevel(leaves);
    return leaves.front();
}

std::vector<Hash256> merkleBranchOfFirst(std::vector<Hash256> leaves)
{
    std::vector<Hash256> branch;
    while (leaves.size() > 1) {
        // Leaf 0 stays at index 0 on every level, so its sibling is at index 1. For leaves x, a, b
        // the branch is a, H(b,b): the value of x never enters it.
        branch.push_back(leaves[1]);
        leaves = nextLevel(leaves);
    }
    return branch;
}

} // namespace tamsel::devnet
