// Running the event loop in tests: for a while, or until something has happened.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace tamsel::testing {

// Runs the event loop for `duration`.
inline void spinFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds; false when `limit` passes first.
inline bool spinUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    constexpr std::chrono::milliseconds kSlice{10};
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Waits in the event loop between looks rather than polling without
        // pause: a busy test thread would starve the hashing workers, which run
        // at the lowest priority, whenever the processors are all in use.
        spinFor(kSlice);
    }
    return true;
}

} // namespace tamsel::testing
