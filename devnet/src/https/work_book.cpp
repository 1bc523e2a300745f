/*
 * Keeps issued blocks by id in order of age, so that a later lookup can get them back.
 */
#include "https/work_book.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>

namespace tamsel::devnet {

namespace {

constexpr std::size_t kWorkIdBytes = 16;

} // namespace

std::string WorkBook::newWorkId()
{
    std::array<std::uint8_t, kWorkIdBytes> raw{};
    for (auto &b : raw)
        b = static_cast<std::uint8_t>(QRandomGenerator::global()->bounded(256));
    return toHex(raw);
}

void WorkBook::add(std::string workId, Block block)
{
    _entries.push_back(Entry{std::move(workId), std::move(block)});
    // Adding unit 513 drops the oldest.
    while (_entries.size() > kCapacity)
        _entries.pop_front();
}

std::optional<Block> WorkBook::find(const std::string &workId) const
{
    // A linear search, short because of the capacity. The caller gets a copy, and the entry stays,
    // so the same id can be found again.
    const auto it = std::find_if(_entries.begin(), _entries.end(),
                                 [&workId](const Entry &e) { return e.workId == workId; });
    if (it == _entries.end())
        return std::nullopt;
    return it->block;
}

} // namespace tamsel::devnet
