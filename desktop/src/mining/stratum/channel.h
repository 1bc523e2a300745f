// The small asynchronous building blocks of the pool code: a one-shot result a
// coroutine can await, a cancellable wait, and a broadcast stream whose events
// reach each listener from the event loop, never inside the call that produced them.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tamsel::stratum {

namespace detail {

// Runs `step` on the thread of `context` from its event loop; dropped if `context` dies first.
inline void postTo(QObject *context, std::function<void()> step)
{
    QMetaObject::invokeMethod(context, std::move(step), Qt::QueuedConnection);
}

} // namespace detail

// A result that arrives later. At most one coroutine awaits it; the first
// completion wins and resumes that coroutine from the event loop.
template <typename T = std::monostate>
class Deferred : public std::enable_shared_from_this<Deferred<T>> {
public:
    static std::shared_ptr<Deferred> make() { return std::shared_ptr<Deferred>(new Deferred()); }

    bool isDone() const { return _result.index() != 0; }

    bool complete(T value = T{})
    {
        if (isDone())
            return false;
        _result.template emplace<1>(std::move(value));
        _resumeWaiter();
        return true;
    }

    bool fail(std::exception_ptr error)
    {
        if (isDone())
            return false;
        _result.template emplace<2>(std::move(error));
        _resumeWaiter();
        return true;
    }

    template <typename Exception>
    bool fail(Exception error)
    {
        return fail(std::make_exception_ptr(std::move(error)));
    }

    auto operator co_await()
    {
        struct Awaiter {
            std::shared_ptr<Deferred> self;
            bool await_ready() const noexcept { return self->isDone(); }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { self->_waiter = waiter; }
            T await_resume()
            {
                if (self->_result.index() == 2)
                    std::rethrow_exception(std::get<2>(self->_result));
                return std::move(std::get<1>(self->_result));
            }
        };
        return Awaiter{this->shared_from_this()};
    }

private:
    Deferred() = default;

    void _resumeWaiter()
    {
        auto waiter = std::exchange(_waiter, nullptr);
        if (!waiter)
            return;
        // Keep this object alive until the waiter has read the result.
        auto keep = this->shared_from_this();
        detail::postTo(QCoreApplication::instance(), [waiter, keep] { waiter.resume(); });
    }

    std::variant<std::monostate, T, std::exception_ptr> _result;
    std::coroutine_handle<> _waiter;
};

// A wait that ends after a time or earlier when cancelled; precise, so it never ends early.
class Pause {
public:
    Pause() = default;
    Pause(const Pause &) = delete;
    Pause &operator=(const Pause &) = delete;
    ~Pause() { cancel(); }

    // Waits `duration`; returns true when the time passed, false when cancelled.
    QCoro::Task<bool> wait(std::chrono::milliseconds duration)
    {
        cancel();
        auto done = Deferred<bool>::make();
        _done = done;
        _timer = std::make_unique<QTimer>();
        _timer->setSingleShot(true);
        _timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(_timer.get(), &QTimer::timeout, [done] { done->complete(true); });
        _timer->start(duration);
        co_return co_await *done;
    }

    // Ends a running wait at once (it returns false).
    void cancel()
    {
        _timer.reset();
        if (auto done = std::exchange(_done, nullptr))
            done->complete(false);
    }

private:
    std::unique_ptr<QTimer> _timer;
    std::shared_ptr<Deferred<bool>> _done;
};

// A listener's hold on a stream; cancelling (or destroying) it stops delivery at once,
// including events already on their way.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::shared_ptr<bool> live) : _live(std::move(live)) {}
    Subscription(Subscription &&) noexcept = default;
    Subscription &operator=(Subscription &&other) noexcept
    {
        if (this != &other) {
            cancel();
            _live = std::move(other._live);
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (_live)
            *_live = false;
        _live.reset();
    }
    bool isActive() const { return _live && *_live; }

private:
    std::shared_ptr<bool> _live;
};

// A stream of events to any number of listeners, used on one thread. It can remember
// its last value for late listeners, carry one error event, and end.
template <typename T>
class Broadcast {
public:
    using OnValue = std::function<void(const T &)>;
    using OnError = std::function<void(const std::string &)>;
    using OnEnd = std::function<void()>;

    explicit Broadcast(bool replayLast = false) : _replayLast(replayLast) {}

    // Starts delivering to `context`'s thread: first the last value (when replaying),
    // then, if the stream already failed or ended, that error and the end.
    Subscription listen(QObject *context, OnValue onValue, OnError onError = {}, OnEnd onEnd = {})
    {
        auto live = std::make_shared<bool>(true);
        Listener listener{QPointer<QObject>(context), live, std::move(onValue), std::move(onError),
                          std::move(onEnd)};
        if (_replayLast && _last)
            _deliverValue(listener, *_last);
        if (_closed) {
            if (_error)
                _deliverError(listener, *_error);
            _deliverEnd(listener);
        } else {
            _listeners.push_back(std::move(listener));
        }
        return Subscription(live);
    }

    void push(const T &value)
    {
        if (_closed)
            return;
        if (_replayLast)
            _last = value;
        _prune();
        for (const auto &listener : _listeners)
            _deliverValue(listener, value);
    }

    // Puts an error event on the stream; the stream stays open until `close`.
    void fail(const std::string &message)
    {
        if (_closed)
            return;
        _error = message;
        _prune();
        for (const auto &listener : _listeners)
            _deliverError(listener, message);
    }

    // Ends the stream; every listener gets its end event and is let go.
    void close()
    {
        if (_closed)
            return;
        _closed = true;
        _prune();
        for (const auto &listener : _listeners)
            _deliverEnd(listener);
        _listeners.clear();
    }

    bool isClosed() const { return _closed; }
    const std::optional<T> &last() const { return _last; }

private:
    struct Listener {
        QPointer<QObject> context;
        std::shared_ptr<bool> live;
        OnValue onValue;
        OnError onError;
        OnEnd onEnd;
    };

    void _prune()
    {
        std::erase_if(_listeners, [](const Listener &l) { return !*l.live || !l.context; });
    }

    static void _deliverValue(const Listener &l, const T &value)
    {
        if (!l.onValue || !l.context)
            return;
        detail::postTo(l.context, [live = l.live, f = l.onValue, value] {
            if (*live)
                f(value);
        });
    }

    static void _deliverError(const Listener &l, const std::string &message)
    {
        if (!l.onError || !l.context)
            return;
        detail::postTo(l.context, [live = l.live, f = l.onError, message] {
            if (*live)
                f(message);
        });
    }

    static void _deliverEnd(const Listener &l)
    {
        if (!l.onEnd || !l.context)
            return;
        detail::postTo(l.context, [live = l.live, f = l.onEnd] {
            if (*live)
                f();
        });
    }

    bool _replayLast;
    bool _closed = false;
    std::optional<T> _last;
    std::optional<std::string> _error;
    std::vector<Listener> _listeners;
};

} // namespace tamsel::stratum
