// Helpers for tests that drive real widgets the way a user does: find them by
// object name, wait for them to appear, click them.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Readable failure messages for texts (gtest looks the printer up beside QString).
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tamsel::testing {

inline constexpr int kWaitMs = 5000;

// Waits, while events run, until the condition holds.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = kWaitMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// The first visible widget of the type and name in any window, or null.
template<class T = QWidget>
T *findVisible(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (top->objectName() == name)
            if (auto *self = qobject_cast<T *>(top))
                return self;
        for (T *child : top->findChildren<T *>(name))
            if (child->isVisible())
                return child;
    }
    return nullptr;
}

// Waits for the widget to be shown.
template<class T = QWidget>
T *waitForVisible(const QString &name, int timeoutMs = kWaitMs)
{
    T *found = nullptr;
    waitUntil([&] { return (found = findVisible<T>(name)) != nullptr; }, timeoutMs);
    return found;
}

// The visible button with this text inside the widget.
inline QAbstractButton *buttonWithText(QWidget *within, const QString &text)
{
    if (!within)
        return nullptr;
    for (QAbstractButton *b : within->findChildren<QAbstractButton *>())
        if (b->isVisible() && b->text() == text)
            return b;
    return nullptr;
}

// Lets pending layout and show events run, so widgets sit where a user sees them.
inline void settle(QWidget *widget)
{
    if (widget) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget->window()));
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

inline void click(QAbstractButton *button)
{
    ASSERT_NE(button, nullptr);
    settle(button);
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

// Whether a visible label anywhere shows exactly this text.
inline bool labelShown(const QString &text)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (QLabel *label : top->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == text)
                return true;
    }
    return false;
}

// Closes every window left by a test, so the next one starts clean.
inline void closeAllWindows()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        top->hide();
        top->deleteLater();
    }
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace tamsel::testing
