// A closable first-in first-out queue between an engine and one hashing worker.
// Messages move in by value; the two sides share nothing else.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace tamsel::mining {

template <typename Message>
class Mailbox {
public:
    // Queues a message; false when the mailbox is closed (the message is dropped).
    bool post(Message message)
    {
        {
            std::lock_guard lock(_mutex);
            if (_closed)
                return false;
            _queue.push_back(std::move(message));
        }
        _ready.notify_one();
        return true;
    }

    // The next message without waiting, or none.
    std::optional<Message> tryTake()
    {
        std::lock_guard lock(_mutex);
        return popLocked();
    }

    // The next message, waiting at most `timeout`; none on time-out or when closed and empty.
    template <typename Rep, typename Period>
    std::optional<Message> take(std::chrono::duration<Rep, Period> timeout)
    {
        std::unique_lock lock(_mutex);
        _ready.wait_for(lock, timeout, [this] { return _closed || !_queue.empty(); });
        return popLocked();
    }

    // Refuses further messages and wakes a waiting reader; queued messages stay readable.
    void close()
    {
        {
            std::lock_guard lock(_mutex);
            _closed = true;
        }
        _ready.notify_all();
    }

    bool isClosed() const
    {
        std::lock_guard lock(_mutex);
        return _closed;
    }

private:
    std::optional<Message> popLocked()
    {
        if (_queue.empty())
            return std::nullopt;
        Message front = std::move(_queue.front());
        _queue.pop_front();
        return front;
    }

    mutable std::mutex _mutex;
    std::condition_variable _ready;
    std::deque<Message> _queue;
    bool _closed = false;
};

} // namespace tamsel::mining
