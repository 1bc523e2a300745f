// Runs a QCoro task to its end in a nested event loop, passing on its result
// or its exception (QCoro::waitFor would hang on an exception), and gives up
// after a time limit so that a broken test fails instead of hanging.
#pragma once

#include <qcoro/qcorotask.h>

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tamsel::testing {

inline constexpr std::chrono::milliseconds kTaskLimit{30'000};

namespace detail {

// Shared with the settling coroutine, which may outlive a test that gave up on it.
template <typename T>
struct TaskOutcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop *loop = nullptr;
};

template <>
struct TaskOutcome<void> {
    std::exception_ptr error;
    bool done = false;
    QEventLoop *loop = nullptr;
};

template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        // Handed to the test, which rethrows it.
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->loop)
        outcome->loop->quit();
}

} // namespace detail

template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = kTaskLimit)
{
    QEventLoop loop;
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    outcome->loop = &loop;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    detail::settle(std::move(task), outcome);
    if (!outcome->done)
        loop.exec();
    outcome->loop = nullptr;
    if (!outcome->done)
        throw std::runtime_error("the task did not finish within the test's time limit");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

// Runs the event loop for `duration`.
inline void spinFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace tamsel::testing
