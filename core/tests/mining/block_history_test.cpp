/*
 * Checks the saved list of found blocks: its text form, the merge of new records into a preference
 * store, the object that announces changes, and the UTC text for a block's time. The merge tests
 * use an in-memory store whose disk is separate from the copy it reads from, so they can play a
 * second writer, a failing write or several merges at once. A merge reloads the store, reads the
 * list, adds or completes records, cuts the list to the newest 500 and writes only if something
 * changed.
 */
#include "mining/block_history.h"
#include "run_task.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <map>
#include <stdexcept>

using namespace tamsel::mining;
using tamsel::testing::run;

namespace {

// An in-memory store with a separate "disk", so reload is observable, and an
// option to send every step through the event loop so merges can interleave.
class MemoryStore : public PreferenceStore {
public:
    // What a restart or another writer would see. Reads do not look here: getText answers from
    // _held, and only reload() copies the disk into it.
    std::map<std::string, std::string> disk;
    bool yieldEachStep = false;
    // Works once: the write that fails also clears it.
    bool failNextWrite = false;
    int reloads = 0;
    // Counts only writes that succeeded, and not the direct changes made through store().
    int writes = 0;

    QCoro::Task<void> reload() override
    {
        co_await _step();
        ++reloads;
        _held = disk;
    }

    // The key is taken by value because the coroutine can be suspended before it uses it; by then
    // the caller's string might be gone.
    QCoro::Task<std::optional<std::string>> getText(std::string key) override
    {
        co_await _step();
        const auto found = _held.find(key);
        if (found == _held.end())
            co_return std::nullopt;
        co_return found->second;
    }

    QCoro::Task<void> setText(std::string key, std::string value) override
    {
        co_await _step();
        // Thrown before either map changes, so a failed write leaves no trace on the disk or in
        // memory.
        if (std::exchange(failNextWrite, false))
            throw std::runtime_error("The preference file could not be written.");
        ++writes;
        _held[key] = value;
        disk[key] = value;
    }

    // Reads the disk and not _held, so a test sees what was really saved.
    std::vector<BlockRecord> stored() const
    {
        const auto found = disk.find(std::string(kBlockHistoryKey));
        return decodeBlockHistory(found == disk.end() ? std::nullopt : std::optional(found->second));
    }

    // Changes only the disk, as another writer would. The store does not notice until its next
    // reload().
    void store(const std::vector<BlockRecord> &records)
    {
        disk[std::string(kBlockHistoryKey)] = encodeBlockHistory(records);
    }

private:
    QCoro::Task<void> _step()
    {
        // A sleep of zero still goes through the event loop, so other tasks get a turn. With the
        // flag off nothing is suspended and a merge runs straight through.
        if (yieldEachStep)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }

    std::map<std::string, std::string> _held;
};

// The arguments follow the order of the stored keys h, t, v and s. Leaving out the last one means
// that no time is known.
BlockRecord rec(std::int64_t h, std::string t, std::int64_t v, std::optional<std::int64_t> s = std::nullopt)
{
    return BlockRecord{h, std::move(t), v, s};
}

} // namespace

TEST(BlockHistoryCodec, DamagedStoredValuesReadAsEmptyAndBadElementsAreDropped)
{
    // If the value as a whole cannot be read as a list, the result is an empty history and not an
    // exception.
    EXPECT_TRUE(decodeBlockHistory(std::nullopt).empty());
    EXPECT_TRUE(decodeBlockHistory(std::string()).empty());
    EXPECT_TRUE(decodeBlockHistory(std::string("not json at all")).empty());
    EXPECT_TRUE(decodeBlockHistory(std::string(R"({"h":1,"t":"aa","v":1})")).empty());
    EXPECT_TRUE(decodeBlockHistory(std::string("[1,2")).empty());

    // One bad element costs only itself. Accepted are an integer h above 0 that fits int64, a
    // non-empty text t, an integer v of any sign, and an s that is an integer, null or absent.
    // Numbers are not converted from text, fractions or truth values.
    const std::string mixed = R"([
        {"h":7,"t":"bb","v":5,"s":null},
        {"h":0,"t":"x0","v":1},
        {"h":-3,"t":"x1","v":1},
        {"h":"5","t":"x2","v":1},
        {"h":1.5,"t":"x3","v":1},
        {"h":18446744073709551615,"t":"x4","v":1},
        {"h":2,"t":"","v":1},
        {"h":2,"t":9,"v":1},
        {"h":2,"t":"x5"},
        {"h":2,"t":"x6","v":1.0},
        {"h":2,"t":"x7","v":true},
        {"h":2,"t":"x8","v":1,"s":"1700000000"},
        {"h":2,"t":"x9","v":1,"s":1.5},
        "text", 3, null, [],
        {"h":9,"t":"aa","v":-4,"s":1700000000},
        {"h":8,"t":"cc","v":0}
    ])";
    // Decoding keeps the stored order, here 7, 9, 8; sorting is a separate step.
    const std::vector<BlockRecord> expected = {
        rec(7, "bb", 5), rec(9, "aa", -4, 1700000000), rec(8, "cc", 0)};
    EXPECT_EQ(decodeBlockHistory(mixed), expected);
}

TEST(BlockHistoryCodec, WritesKeysInFixedOrderAndNullForNoTime)
{
    EXPECT_EQ(encodeBlockHistory({rec(12, "ab", 500, 1700000000), rec(11, "cd", -1)}),
              R"([{"h":12,"t":"ab","v":500,"s":1700000000},{"h":11,"t":"cd","v":-1,"s":null}])");
    EXPECT_EQ(encodeBlockHistory({}), "[]");
    // The ends of the int64 range must survive the round trip, which they would not if the numbers
    // passed through a double.
    const std::vector<BlockRecord> records = {rec(3, "x", INT64_MAX, INT64_MIN), rec(1, "y", INT64_MIN)};
    EXPECT_EQ(decodeBlockHistory(encodeBlockHistory(records)), records);
}

TEST(BlockHistoryCodec, NewestFirstByHeightThenTxid)
{
    // The highest block comes first. Within one height the ids rise by character code, so "0a"
    // comes before "1b", and "B0" comes last because capital letters follow the digits.
    std::vector<BlockRecord> records = {rec(5, "1b", 1), rec(9, "ff", 1), rec(5, "0a", 1), rec(5, "B0", 1)};
    sortNewestFirst(records);
    const std::vector<std::string> order = {records[0].txid, records[1].txid, records[2].txid, records[3].txid};
    EXPECT_EQ(order, (std::vector<std::string>{"ff", "0a", "1b", "B0"}));
}

TEST(BlockHistoryMerge, RulesForKnownAndNewTransactionIds)
{
    struct Case {
        const char *name;
        std::vector<BlockRecord> stored;
        std::vector<BlockRecord> added;
        std::vector<BlockRecord> expected;
        // Zero means the merge found nothing to change and must not write.
        int writes;
    };
    // New records and stored ones treat duplicates in opposite ways. Among new ones, height 4
    // stays, the second fills in time 50, and the third's 60 comes too late. Among stored ones,
    // the later record replaces the earlier one whole.
    const std::vector<Case> cases = {
        {"new txid is added, newest first",
         {rec(5, "aa", 10)}, {rec(6, "bb", 20, 100)}, {rec(6, "bb", 20, 100), rec(5, "aa", 10)}, 1},
        {"missing time is filled in, stored height and value stay",
         {rec(5, "aa", 10)}, {rec(99, "aa", 77, 1234)}, {rec(5, "aa", 10, 1234)}, 1},
        {"stored time is kept even when height and value differ",
         {rec(5, "aa", 10, 1)}, {rec(6, "aa", 11, 2)}, {rec(5, "aa", 10, 1)}, 0},
        {"a known txid without a new time changes nothing",
         {rec(5, "aa", 10)}, {rec(5, "aa", 10)}, {rec(5, "aa", 10)}, 0},
        {"height 0, negative height and empty txid are skipped",
         {rec(5, "aa", 10)}, {rec(0, "bb", 1), rec(-2, "cc", 1), rec(3, "", 1)}, {rec(5, "aa", 10)}, 0},
        {"duplicates in one call: the first one wins, a later time fills in",
         {}, {rec(4, "dd", 1), rec(8, "dd", 2, 50), rec(9, "dd", 3, 60)}, {rec(4, "dd", 1, 50)}, 1},
        {"a later stored duplicate replaces an earlier one",
         {rec(5, "aa", 10), rec(6, "aa", 11, 3)}, {rec(1, "zz", 1)}, {rec(6, "aa", 11, 3), rec(1, "zz", 1)}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStore store;
        store.store(c.stored);
        run(recordFoundBlocks(store, c.added));
        EXPECT_EQ(store.stored(), c.expected);
        EXPECT_EQ(store.writes, c.writes);
    }
}

TEST(BlockHistoryMerge, NoRecordsTouchesNothing)
{
    MemoryStore store;
    run(recordFoundBlocks(store, {}));
    // With nothing to add, the store is not even reloaded.
    EXPECT_EQ(store.reloads, 0);
    EXPECT_EQ(store.writes, 0);
    EXPECT_TRUE(store.disk.empty());
}

TEST(BlockHistoryMerge, ReloadsBeforeMergingSoAnotherWritersRecordsSurvive)
{
    MemoryStore store;
    run(recordFoundBlocks(store, {rec(1, "aa", 1)}));
    store.store({rec(1, "aa", 1), rec(2, "bb", 1)}); // another writer, behind our back
    run(recordFoundBlocks(store, {rec(3, "cc", 1)}));
    EXPECT_EQ(store.stored(), (std::vector<BlockRecord>{rec(3, "cc", 1), rec(2, "bb", 1), rec(1, "aa", 1)}));
}

TEST(BlockHistoryMerge, KeepsTheNewest500)
{
    // Heights run from 1500 down to 1001, so the list is full and already in the order a merge
    // would give it.
    std::vector<BlockRecord> full;
    for (int i = 0; i < 500; ++i)
        full.push_back(rec(1500 - i, "tx" + std::to_string(i), 1));

    MemoryStore store;
    store.store(full);
    // Height 1 sorts last, becomes entry 501 and is cut off again. The list ends up as it was, yet
    // the merge still writes once.
    run(recordFoundBlocks(store, {rec(1, "old", 1)}));
    EXPECT_EQ(store.writes, 1);
    EXPECT_EQ(store.stored(), full);

    run(recordFoundBlocks(store, {rec(2000, "new", 1)}));
    const auto stored = store.stored();
    ASSERT_EQ(stored.size(), kMaxBlockHistory);
    EXPECT_EQ(stored.front(), rec(2000, "new", 1));
    // The new block pushes out full[499], height 1001, so the oldest one left is height 1002.
    EXPECT_EQ(stored.back(), full[498]);
}

TEST(BlockHistoryMerge, DamagedStoredValueIsReplacedByTheNextChange)
{
    MemoryStore store;
    store.disk[std::string(kBlockHistoryKey)] = R"({"not":"an array"})";
    run(recordFoundBlocks(store, {rec(4, "aa", 9)}));
    EXPECT_EQ(store.disk[std::string(kBlockHistoryKey)], R"([{"h":4,"t":"aa","v":9,"s":null}])");
}

TEST(BlockHistoryMerge, OverlappingMergesKeepEachOthersRecords)
{
    MemoryStore store;
    store.yieldEachStep = true;
    // A QCoro task starts running when it is created, so all three merges are under way before the
    // first run(). If two of them read the list before either wrote, the later write would wipe
    // out the other's record. The third also completes the record added by the first, so order
    // matters too.
    auto first = recordFoundBlocks(store, {rec(1, "aa", 1)});
    auto second = recordFoundBlocks(store, {rec(2, "bb", 1)});
    auto third = recordFoundBlocks(store, {rec(1, "aa", 1, 77), rec(3, "cc", 1)});
    run(std::move(first));
    run(std::move(second));
    run(std::move(third));
    EXPECT_EQ(store.stored(),
              (std::vector<BlockRecord>{rec(3, "cc", 1), rec(2, "bb", 1), rec(1, "aa", 1, 77)}));
}

TEST(BlockHistoryMerge, AFailedMergeReportsItsErrorAndLetsTheNextOneRun)
{
    MemoryStore store;
    store.yieldEachStep = true;
    store.failNextWrite = true;
    // The first merge takes the single failure. The second, already started, must neither inherit
    // the exception nor wait forever, and it must not save the record that was lost.
    auto failing = recordFoundBlocks(store, {rec(1, "aa", 1)});
    auto next = recordFoundBlocks(store, {rec(2, "bb", 1)});
    EXPECT_THROW(run(std::move(failing)), std::runtime_error);
    run(std::move(next));
    EXPECT_EQ(store.stored(), (std::vector<BlockRecord>{rec(2, "bb", 1)}));
}

TEST(BlockHistoryObject, PublishesOnlyChanges)
{
    MemoryStore store;
    store.store({rec(1, "aa", 1), rec(2, "bb", 2)});
    BlockHistory history(store);
    QSignalSpy changed(&history, &BlockHistory::changed);
    // The constructor does not read the store; records appear only after load().
    EXPECT_TRUE(history.records().empty());

    const auto loaded = run(history.load());
    EXPECT_EQ(loaded, (std::vector<BlockRecord>{rec(2, "bb", 2), rec(1, "aa", 1)}));
    EXPECT_EQ(history.records(), loaded);
    EXPECT_EQ(changed.count(), 1);

    // Loading the same list again and adding a block already known both leave the records equal,
    // so no signal is sent.
    run(history.load());
    run(history.addAll({rec(2, "bb", 2)}));
    EXPECT_EQ(changed.count(), 1);

    run(history.addAll({rec(1, "aa", 1, 5)}));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(history.records().back(), rec(1, "aa", 1, 5));

    // Another writer's records show up on the next load.
    store.store({rec(1, "aa", 1, 5), rec(2, "bb", 2), rec(3, "cc", 3)});
    run(history.load());
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(history.records().front(), rec(3, "cc", 3));
}

TEST(BlockTimeFormat, UtcDateAndTime)
{
    // Seconds before 1970 must round down to the earlier day: -1 is the last second of 1969. The
    // two dates in 2000 are 86400 seconds apart and show the leap day. The last two rows are the
    // limits, 100 million days either side of 1970, and are still valid; their years need more
    // than four digits.
    const std::vector<std::pair<std::optional<std::int64_t>, std::string>> cases = {
        {std::nullopt, "—"},
        {0, "1970-01-01 00:00:00 UTC"},
        {1700000000, "2023-11-14 22:13:20 UTC"},
        {-1, "1969-12-31 23:59:59 UTC"},
        {951782400, "2000-02-29 00:00:00 UTC"},
        {951868800, "2000-03-01 00:00:00 UTC"},
        {4107542399, "2100-02-28 23:59:59 UTC"},
        {253402300799, "9999-12-31 23:59:59 UTC"},
        {8'640'000'000'000, "275760-09-13 00:00:00 UTC"},
        {-8'640'000'000'000, "-271821-04-20 00:00:00 UTC"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(formatBlockTimeUtc(seconds), text) << (seconds ? *seconds : -0);
    EXPECT_THROW(formatBlockTimeUtc(8'640'000'000'001), std::out_of_range);
    // INT64_MIN has no positive counterpart, so a range check that negated its input would
    // overflow on it.
    EXPECT_THROW(formatBlockTimeUtc(INT64_MIN), std::out_of_range);
}
