// Runs a QCoro task to completion in a test. QCoro::waitFor never returns when
// the task throws; this rethrows the task's exception instead.
#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace tamsel::testing {

template <typename T>
T run(QCoro::Task<T> task)
{
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<T> inner, std::exception_ptr &caught) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (...) {
            caught = std::current_exception();
        }
        co_return std::nullopt;
    };
    auto result = QCoro::waitFor(guarded(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void run(QCoro::Task<void> task)
{
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<void> inner, std::exception_ptr &caught) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            caught = std::current_exception();
        }
    };
    QCoro::waitFor(guarded(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
}

} // namespace tamsel::testing
