/*
 * Holds the application's root widget and turns a close request into a question over the channel.
 * closeEvent refuses the event and asks; onShouldCloseReply then either clears _closePending, so a
 * later request asks anew, or sets _allowClose and closes again, which closeEvent accepts.
 */
#include "runner_window.h"

#include "app/window_channel.h"

#include <QCloseEvent>
#include <QLayout>
#include <QTimer>

namespace tamsel::runner {

RunnerWindow::RunnerWindow(app::WindowChannel *channel, QWidget *parent) : QMainWindow(parent), _channel(channel)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QString::fromLatin1(kWindowTitle));
    setMinimumSize(kMinimumSize);
    resize(kInitialSize);
    move(kInitialOrigin);
}

void RunnerWindow::setContent(QWidget *content)
{
    setCentralWidget(content);
}

void RunnerWindow::showWhenReady()
{
    // Polishing applies styles that can change size hints, so it comes before the layouts are
    // activated, the inner one first.
    ensurePolished();
    if (QWidget *content = centralWidget()) {
        content->ensurePolished();
        if (content->layout())
            content->layout()->activate();
    }
    if (layout())
        layout()->activate();
    show();
}

void RunnerWindow::restoreAndActivate()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (!isVisible())
        show();
    raise();
    activateWindow();
}

void RunnerWindow::closeEvent(QCloseEvent *event)
{
    if (_allowClose || !_channel) {
        event->accept();
        return;
    }
    event->ignore();
    if (_closePending)
        return; // a question is already on its way
    // Set before the call, so that a reply can clear it whenever it arrives.
    _closePending = true;
    _channel->invokeMethod(QString::fromLatin1(app::kShouldCloseMethod), QVariant(), this,
                           [this](const app::ChannelReply &reply) { onShouldCloseReply(reply); });
    emit closeAsked();
}

void RunnerWindow::onShouldCloseReply(const app::ChannelReply &reply)
{
    // The type is checked because toBool() also gives false for an empty QVariant, which must let
    // the window close.
    const bool keepOpen = reply.kind == app::ChannelReply::Kind::Success
        && reply.value.typeId() == QMetaType::Bool && !reply.value.toBool();
    if (keepOpen) {
        _closePending = false;
        return;
    }
    // Permission, an error or no handler at all: the window may close. The
    // close goes through the event queue like the user's own request.
    _allowClose = true;
    QTimer::singleShot(0, this, &QWidget::close);
}

} // namespace tamsel::runner
