// Short confirmations ("Saved", "Address copied", ...) shown for a few seconds
// at the bottom of the window, above whatever page is showing.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QTimer>

class QLabel;

namespace tamsel::ui {

inline constexpr int kNoticeDurationMs = 4000;

class NoticeHost : public QFrame {
    Q_OBJECT
public:
    // Shows the text in the window that holds the widget; a newer notice
    // replaces the one showing.
    static void show(QWidget *anyWidgetInWindow, const QString &text);

    // The host of a window, or null while it has shown no notice.
    static NoticeHost *of(QWidget *anyWidgetInWindow);

    QString text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit NoticeHost(QWidget *window);
    void present(const QString &text);
    void place();

    QLabel *_label;
    QTimer _timer;
};

} // namespace tamsel::ui
