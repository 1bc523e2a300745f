/*
 * Shows a short text over the bottom of a window and hides it when a timer runs out. The static
 * show finds the window's host through of, or creates it on the first notice, and hands the text
 * to present. The host then stays hidden between notices and is reused. An event filter on the
 * window keeps it placed and on top while it is visible.
 */
#include "ui/notice_host.h"

#include "ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace tamsel::ui {

namespace {
constexpr int kBottomMargin = 24;
constexpr int kMaxWidth = 560;
constexpr char kHostName[] = "noticeHost";
} // namespace

NoticeHost::NoticeHost(QWidget *window) : QFrame(window)
{
    setObjectName(QString::fromLatin1(kHostName));
    setRole(this, "snackbar");
    // Clicks pass through to the page beneath the notice.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    _label = new QLabel(this);
    _label->setObjectName(QStringLiteral("noticeText"));
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    setRole(_label, "notice");
    row->addWidget(_label);
    _timer.setSingleShot(true);
    _timer.setInterval(kNoticeDurationMs);
    connect(&_timer, &QTimer::timeout, this, &QWidget::hide);
    window->installEventFilter(this);
    hide();
}

void NoticeHost::show(QWidget *anyWidgetInWindow, const QString &text)
{
    if (!anyWidgetInWindow)
        return;
    NoticeHost *host = of(anyWidgetInWindow);
    if (!host)
        host = new NoticeHost(anyWidgetInWindow->window());
    host->present(text);
}

NoticeHost *NoticeHost::of(QWidget *anyWidgetInWindow)
{
    if (!anyWidgetInWindow)
        return nullptr;
    // Searching direct children only keeps the host of a nested dialog from being taken for this
    // window's.
    return anyWidgetInWindow->window()->findChild<NoticeHost *>(QString::fromLatin1(kHostName),
                                                                 Qt::FindDirectChildrenOnly);
}

QString NoticeHost::text() const
{
    // The label keeps its last text after hiding, so visibility decides.
    return isVisible() ? _label->text() : QString();
}

void NoticeHost::present(const QString &text)
{
    _label->setText(text);
    place();
    // Qualified because the static show hides the inherited one.
    QFrame::show();
    raise();
    // Starting a running timer restarts it, so a newer notice gets its full time.
    _timer.start();
}

void NoticeHost::place()
{
    const QWidget *window = parentWidget();
    // A window 500 wide gives 452, leaving 24 on each side; one 1000 wide gives 560, starting at x
    // = 220.
    const int width = qMin(kMaxWidth, window->width() - 2 * kBottomMargin);
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((window->width() - width) / 2, window->height() - height - kBottomMargin, width, height);
}

bool NoticeHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    // A newly added child is stacked above its siblings and would cover the notice.
    if (watched == parentWidget() && event->type() == QEvent::ChildAdded && isVisible())
        raise();
    return QFrame::eventFilter(watched, event);
}

} // namespace tamsel::ui
