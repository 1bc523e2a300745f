/*
 * Keeps the list of found blocks as JSON text in a preference store and formats their times.
 * Adding blocks waits for a turn in a process-wide queue, reloads the stored text, merges by
 * transaction id and writes the newest records back. Loading takes no turn and drops stored
 * elements it cannot read. BlockHistory wraps both for the interface and signals only when the
 * list it holds has changed.
 */
#include "mining/block_history.h"

#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

namespace tamsel::mining {

namespace {

// Farthest a formatted time may lie from 1970, in either direction.
constexpr std::int64_t kMaxFormattableDays = 100'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Keeps history merges apart: each one reloads, changes and rewrites the whole
// stored value, so two of them running interleaved would drop records. Merges
// are short and rare, so one queue for the whole process is enough.
class MergeQueue {
public:
    // Ownership of the queue, released by the destructor. It can be moved but not copied, and a
    // moved-from turn holds null, so each turn is passed on exactly once.
    class Turn {
    public:
        explicit Turn(MergeQueue *queue) : _queue(queue) {}
        Turn(Turn &&other) noexcept : _queue(std::exchange(other._queue, nullptr)) {}
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        Turn &operator=(Turn &&) = delete;
        ~Turn()
        {
            if (_queue)
                _queue->_pass();
        }

    private:
        MergeQueue *_queue;
    };

    struct Awaiter {
        MergeQueue &queue;
        // With nobody merging, the caller takes the queue here and continues without suspending.
        // Otherwise its handle joins the waiting list. There is no lock, so all merges have to run
        // on the same thread.
        bool await_ready() const noexcept
        {
            if (queue._busy)
                return false;
            queue._busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiter) { queue._waiting.push_back(waiter); }
        Turn await_resume() noexcept { return Turn(&queue); }
    };

    // Completes when the caller may merge; the turn ends when the result is destroyed.
    Awaiter wait() { return Awaiter{*this}; }

private:
    void _pass()
    {
        if (_waiting.empty()) {
            _busy = false;
            return;
        }
        // The queue stays busy: the turn goes straight to the next waiter, which
        // resumes from the event loop rather than inside the finishing merge.
        auto next = _waiting.front();
        // Turns go in order of arrival. If A is merging while B and C wait, A's end schedules B,
        // and a merge D that arrives before B resumes still finds the queue busy and lines up
        // behind C.
        _waiting.pop_front();
        QTimer::singleShot(0, [next] { next.resume(); });
    }

    bool _busy = false;
    std::deque<std::coroutine_handle<>> _waiting;
};

MergeQueue &mergeQueue()
{
    static MergeQueue queue;
    return queue;
}

std::optional<std::int64_t> asInt64(const nlohmann::json &value)
{
    // Unsigned values are tested first because the signed test below accepts them too; those above
    // the signed maximum give nothing.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<BlockRecord> decodeRecord(const nlohmann::json &element)
{
    if (!element.is_object())
        return std::nullopt;
    const auto h = element.find("h");
    const auto t = element.find("t");
    const auto v = element.find("v");
    if (h == element.end() || t == element.end() || v == element.end())
        return std::nullopt;

    BlockRecord record;
    const auto height = asInt64(*h);
    // recordFoundBlocks applies the same rules for height and id to new records, so nothing it
    // stores is dropped here on the next load.
    if (!height || *height <= 0)
        return std::nullopt;
    record.height = *height;

    if (!t->is_string() || t->get_ref<const std::string &>().empty())
        return std::nullopt;
    record.txid = t->get<std::string>();

    const auto value = asInt64(*v);
    if (!value)
        return std::nullopt;
    record.value = *value;

    const auto s = element.find("s");
    // A missing or null time means the time is not known, and the record is kept. A time of the
    // wrong type rejects the whole record.
    if (s != element.end() && !s->is_null()) {
        const auto time = asInt64(*s);
        if (!time)
            return std::nullopt;
        record.time = *time;
    }
    return record;
}

// Whole days since 1970-01-01 to a proleptic Gregorian date.
struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

CivilDate civilFromDays(std::int64_t days)
{
    // Moves day 0 to 1 March of year 0. With years starting in March, the leap day falls at the
    // end of a year and does not shift the months before it.
    days += 719'468;
    // C++ division rounds toward zero, so negative days are shifted first to round down: day -1
    // belongs to era -1, not era 0. An era is 400 years, or 146,097 days.
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto dayOfEra = static_cast<std::uint64_t>(days - era * 146'097);
    const std::uint64_t yearOfEra =
        (dayOfEra - dayOfEra / 1'460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const std::uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, and each run of five has 153 days. For 1970-01-01 the shifted
    // day is 719,468, which gives era 4, year 369 of the era and day 306 of that year. Month index
    // 10 then means January, day 1, and the year is 369 + 1600 + 1 = 1970.
    const std::uint64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const auto day = static_cast<unsigned>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

std::string twoDigits(std::int64_t value)
{
    // Works only for 0 to 99; the callers pass months, days and clock parts.
    return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

} // namespace

bool newerFirst(const BlockRecord &a, const BlockRecord &b)
{
    if (a.height != b.height)
        return a.height > b.height;
    // Equal heights are ordered by ascending id, so the order does not depend on how the records
    // were stored.
    return a.txid < b.txid;
}

void sortNewestFirst(std::vector<BlockRecord> &records)
{
    std::stable_sort(records.begin(), records.end(), newerFirst);
}

std::vector<BlockRecord> decodeBlockHistory(const std::optional<std::string> &text)
{
    std::vector<BlockRecord> records;
    if (!text || text->empty())
        return records;
    const auto parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    // Unparsable text gives a discarded value, which is no array either, so damaged storage reads
    // as an empty history.
    if (!parsed.is_array())
        return records;
    for (const auto &element : parsed) {
        if (auto record = decodeRecord(element))
            records.push_back(std::move(*record));
    }
    return records;
}

std::string encodeBlockHistory(const std::vector<BlockRecord> &records)
{
    auto array = nlohmann::ordered_json::array();
    for (const auto &record : records) {
        nlohmann::ordered_json object;
        object["h"] = record.height;
        object["t"] = record.txid;
        object["v"] = record.value;
        object["s"] = record.time ? nlohmann::ordered_json(*record.time) : nlohmann::ordered_json(nullptr);
        array.push_back(std::move(object));
    }
    // Bytes that are not valid UTF-8 are written as replacement characters; the default handler
    // would throw and the save would fail.
    return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

QCoro::Task<std::vector<BlockRecord>> loadBlockHistory(PreferenceStore &store)
{
    co_await store.reload();
    auto records = decodeBlockHistory(co_await store.getText(std::string(kBlockHistoryKey)));
    sortNewestFirst(records);
    co_return records;
}

QCoro::Task<void> recordFoundBlocks(PreferenceStore &store, std::vector<BlockRecord> records)
{
    if (records.empty())
        co_return;
    // Needs a name: an unnamed result would be destroyed at the end of this statement and let the
    // next merge in. Held this way, the turn ends on every exit, including an exception.
    const auto turn = co_await mergeQueue().wait();

    // Has to follow the wait, since an earlier merge may have written the value in the meantime.
    co_await store.reload();
    const auto stored = decodeBlockHistory(co_await store.getText(std::string(kBlockHistoryKey)));
    std::map<std::string, BlockRecord> byTxid;
    for (const auto &record : stored)
        byTxid.insert_or_assign(record.txid, record);

    bool changed = false;
    for (auto &record : records) {
        if (record.height <= 0 || record.txid.empty())
            continue;
        const auto found = byTxid.find(record.txid);
        if (found == byTxid.end()) {
            byTxid.emplace(record.txid, std::move(record));
            changed = true;
        } else if (!found->second.time && record.time) {
            found->second.time = record.time;
            changed = true;
        }
    }
    // Reporting the same blocks again therefore causes no write.
    if (!changed)
        co_return;

    std::vector<BlockRecord> merged;
    merged.reserve(byTxid.size());
    for (auto &[txid, record] : byTxid)
        merged.push_back(std::move(record));
    sortNewestFirst(merged);
    // Relies on the sort above, so the records cut off are the oldest.
    if (merged.size() > kMaxBlockHistory)
        merged.resize(kMaxBlockHistory);
    co_await store.setText(std::string(kBlockHistoryKey), encodeBlockHistory(merged));
}

std::string formatBlockTimeUtc(std::optional<std::int64_t> seconds)
{
    if (!seconds)
        return "—";
    constexpr std::int64_t kLimit = kMaxFormattableDays * kSecondsPerDay;
    // The limit also keeps the year arithmetic in civilFromDays far from overflow.
    if (*seconds > kLimit || *seconds < -kLimit)
        throw std::out_of_range("The block time " + std::to_string(*seconds)
                                + " lies outside the range of a UTC date.");
    std::int64_t days = *seconds / kSecondsPerDay;
    std::int64_t secondOfDay = *seconds % kSecondsPerDay;
    // The remainder of a negative time is negative, so a day is borrowed. For -1 second the day
    // becomes -1 and the second of the day 86,399, which prints 1969-12-31 23:59:59 UTC.
    if (secondOfDay < 0) {
        secondOfDay += kSecondsPerDay;
        --days;
    }
    const auto date = civilFromDays(days);
    return std::to_string(date.year) + "-" + twoDigits(date.month) + "-" + twoDigits(date.day) + " "
           + twoDigits(secondOfDay / 3'600) + ":" + twoDigits(secondOfDay / 60 % 60) + ":"
           + twoDigits(secondOfDay % 60) + " UTC";
}

BlockHistory::BlockHistory(PreferenceStore &store, QObject *parent)
    : QObject(parent), _store(store)
{
}

QCoro::Task<std::vector<BlockRecord>> BlockHistory::load()
{
    QPointer<BlockHistory> self(this);
    auto records = co_await loadBlockHistory(_store);
    // The object may be destroyed during the wait. The caller still gets the records, but no
    // member is touched and no signal is sent.
    if (!self)
        co_return records;
    _publish(std::move(records));
    // QCoro 0.8 moves from a co_returned lvalue, so hand back a copy.
    std::vector<BlockRecord> published = _records;
    co_return published;
}

QCoro::Task<void> BlockHistory::addAll(std::vector<BlockRecord> records)
{
    QPointer<BlockHistory> self(this);
    // Taken before the first wait, because reading the member later would go through an object
    // that may be gone. The store itself must outlive the call.
    PreferenceStore &store = _store;
    co_await recordFoundBlocks(store, std::move(records));
    if (!self)
        co_return;
    // Read back from the store, so the published list includes the merge, its length limit and
    // anything other merges have written.
    auto current = co_await loadBlockHistory(store);
    if (self)
        _publish(std::move(current));
}

void BlockHistory::_publish(std::vector<BlockRecord> records)
{
    if (records == _records)
        return;
    // Replaced before the signal, so that listeners reading the history see the new list.
    _records = std::move(records);
    emit changed();
}

} // namespace tamsel::mining
