// The list of blocks this wallet has mined, kept in the preference store under
// "miner.blockHistory" and fed both by the engines and by the balance report.
// Records meet on the coinbase transaction id, so a block is listed once.
#pragma once

#include "mining/preference_store.h"

#include <QObject>
#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::mining {

// Preference key of the stored list.
inline constexpr std::string_view kBlockHistoryKey = "miner.blockHistory";

// Most records the stored list keeps; the oldest fall off.
inline constexpr std::size_t kMaxBlockHistory = 500;

// One mined block. Its identity is the coinbase transaction id.
struct BlockRecord {
    std::int64_t height = 0;
    std::string txid;                // display-order hex
    std::int64_t value = 0;          // base units the coinbase paid this wallet
    std::optional<std::int64_t> time; // seconds since 1970 (UTC)

    bool operator==(const BlockRecord &) const = default;
};

// Newest first: height descending, equal heights by txid in character-code order.
bool newerFirst(const BlockRecord &a, const BlockRecord &b);
void sortNewestFirst(std::vector<BlockRecord> &records);

// Reads a stored value; damaged text reads as an empty list and bad elements
// are dropped one by one. Keeps the stored order.
std::vector<BlockRecord> decodeBlockHistory(const std::optional<std::string> &text);

// The stored form: a JSON array of {"h","t","v","s"} objects, in the given order.
std::string encodeBlockHistory(const std::vector<BlockRecord> &records);

// Reloads the store from disk and returns the stored list, newest first.
QCoro::Task<std::vector<BlockRecord>> loadBlockHistory(PreferenceStore &store);

// Merges records into the stored list: new txids are added, a stored record
// without a time takes the time of a new one, nothing else changes. Writes only
// when something changed. Merges run one after another, so overlapping calls
// never lose each other's records. The store must outlive the call.
QCoro::Task<void> recordFoundBlocks(PreferenceStore &store, std::vector<BlockRecord> records);

// "2023-11-14 22:13:20 UTC" for 1700000000, "—" for none. Throws
// std::out_of_range for a time more than 100,000,000 days away from 1970.
std::string formatBlockTimeUtc(std::optional<std::int64_t> seconds);

// The history the screens show; tells them when it changes.
class BlockHistory : public QObject {
    Q_OBJECT
public:
    // The store must outlive the history.
    explicit BlockHistory(PreferenceStore &store, QObject *parent = nullptr);

    // Newest first; empty until the first load.
    const std::vector<BlockRecord> &records() const { return _records; }

    // Reads the stored list, publishes it and returns it.
    QCoro::Task<std::vector<BlockRecord>> load();

    // Merges records into the stored list, then reads it back and publishes it.
    QCoro::Task<void> addAll(std::vector<BlockRecord> records);

signals:
    void changed();

private:
    void _publish(std::vector<BlockRecord> records);

    PreferenceStore &_store;
    std::vector<BlockRecord> _records;
};

} // namespace tamsel::mining
