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
    constexpr int kSliceMs = 10;
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, kSliceMs);
    }
    return true;
}

} // namespace tamsel::testing
