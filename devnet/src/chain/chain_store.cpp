/*
 * Keeps the chain and the waiting transactions in one binary file. The layout is the magic bytes,
 * a format version, a block count with the blocks, then a transaction count with the transactions.
 * Loading and saving must follow this order exactly, as the items carry no lengths of their own.
 * Loading only parses; whether the blocks form a valid chain is left to the code that replays
 * them.
 */
#include "chain/chain_store.h"

#include <QFile>
#include <QSaveFile>

#include <array>
#include <cstring>

namespace tamsel::devnet {

namespace {

constexpr std::array<std::uint8_t, 8> kMagic{'T', 'M', 'S', 'L', 'D', 'E', 'V', 'N'};
// Loading refuses any other number, so a change of layout needs a new one.
constexpr std::uint32_t kFormatVersion = 1;
// A devnet chain stays far below this; a larger file is not one of ours.
constexpr qint64 kMaxFileBytes = 1LL << 30;
constexpr std::uint64_t kMaxBlocks = 10'000'000;

} // namespace

std::optional<ChainStore::Contents> ChainStore::load() const
{
    QFile file(_path);
    // A missing file is the normal first start and not an error; an existing file that cannot be
    // opened is.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw ChainStoreError("The chain file " + _path.toStdString() + " cannot be opened: "
                              + file.errorString().toStdString() + ".");
    // Tested before reading, so an oversized file is never pulled into memory.
    if (file.size() > kMaxFileBytes)
        throw ChainStoreError("The chain file " + _path.toStdString() + " is too large to be a devnet chain.");
    const QByteArray raw = file.readAll();
    // A view into raw, which must stay alive while the reader is in use.
    const ByteSpan bytes(reinterpret_cast<const std::uint8_t *>(raw.constData()), static_cast<std::size_t>(raw.size()));
    try {
        ByteReader in(bytes);
        const Bytes magic = in.bytes(kMagic.size());
        if (std::memcmp(magic.data(), kMagic.data(), kMagic.size()) != 0)
            throw ChainStoreError("The file " + _path.toStdString() + " is not a devnet chain file.");
        if (const auto version = in.le32(); version != kFormatVersion)
            throw ChainStoreError("The chain file " + _path.toStdString() + " has format version "
                                  + std::to_string(version) + ", which this devnet does not read.");
        Contents contents;
        const auto blockCount = in.varint(kMaxBlocks);
        for (std::uint64_t i = 0; i < blockCount; ++i)
            contents.blocks.push_back(Block::read(in));
        const auto waiting = in.varint(kMaxMempoolTransactions);
        for (std::uint64_t i = 0; i < waiting; ++i)
            contents.mempool.push_back(Transaction::read(in));
        // Leftover bytes mean the counts do not describe the whole file, so its contents are not
        // accepted.
        if (!in.atEnd())
            throw ChainStoreError("The chain file " + _path.toStdString() + " has bytes after its end.");
        return contents;
    } catch (const MalformedData &e) {
        throw ChainStoreError("The chain file " + _path.toStdString() + " is damaged: " + e.what());
    }
}

void ChainStore::save(const Chain &chain, const Mempool &mempool) const
{
    // The whole file is built in memory before the disk is touched.
    ByteWriter out;
    out.bytes(kMagic);
    out.le32(kFormatVersion);
    out.varint(chain.blocks().size());
    for (const Block &block : chain.blocks()) {
        const Bytes bytes = block.serialize();
        out.bytes(bytes);
    }
    out.varint(mempool.entries().size());
    for (const auto &entry : mempool.entries())
        entry.tx.write(out, true);

    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly))
        throw ChainStoreError("The chain file " + _path.toStdString() + " cannot be written: "
                              + file.errorString().toStdString() + ".");
    const Bytes &data = out.data();
    // The commit runs only if every byte was written. Otherwise the exception leaves without it,
    // QSaveFile discards its temporary file and the previous chain file stays in place.
    if (file.write(reinterpret_cast<const char *>(data.data()), static_cast<qint64>(data.size()))
            != static_cast<qint64>(data.size())
        || !file.commit())
        throw ChainStoreError("The chain file " + _path.toStdString() + " could not be saved: "
                              + file.errorString().toStdString() + ".");
}

} // namespace tamsel::devnet
