#include "app/window_channel.h"

#include <QPointer>
#include <QTimer>

#include <exception>
#include <memory>

namespace tamsel::app {

namespace {

// Runs one call to its end and hands the reply over; the task keeps itself
// alive through the coroutine frame.
QCoro::Task<> answer(WindowChannel::Handler handler, QString method, QVariant argument,
                     std::function<void(ChannelReply)> deliver)
{
    ChannelReply reply;
    if (!handler) {
        reply.kind = ChannelReply::Kind::NotImplemented;
        deliver(std::move(reply));
        co_return;
    }
    try {
        reply.value = co_await handler(std::move(method), std::move(argument));
        reply.kind = ChannelReply::Kind::Success;
    } catch (const std::exception &e) {
        reply.kind = ChannelReply::Kind::Error;
        reply.errorMessage = QString::fromUtf8(e.what());
    } catch (...) {
        // A handler may fail with anything; the runner only needs to know it failed.
        reply.kind = ChannelReply::Kind::Error;
        reply.errorMessage = QStringLiteral("the handler failed");
    }
    deliver(std::move(reply));
}

} // namespace

WindowChannel::WindowChannel(QObject *parent) : QObject(parent)
{
    setObjectName(name());
}

WindowChannel &WindowChannel::shared()
{
    static WindowChannel channel;
    return channel;
}

void WindowChannel::setMethodCallHandler(Handler handler)
{
    _handler = std::move(handler);
}

void WindowChannel::invokeMethod(const QString &method, const QVariant &argument, QObject *context,
                                 ReplyCallback onReply)
{
    QPointer<QObject> target = context;
    auto deliver = [target, onReply = std::move(onReply)](ChannelReply reply) {
        // Always a later event: the caller never sees its reply inside its own call.
        QTimer::singleShot(0, target.data(), [target, onReply, reply = std::move(reply)] {
            if (target && onReply)
                onReply(reply);
        });
    };
    if (!target)
        return;
    // The call itself also starts on a later event, so a handler never runs
    // inside the runner's close event.
    QTimer::singleShot(0, this, [handler = _handler, method, argument, deliver = std::move(deliver)]() mutable {
        answer(std::move(handler), method, argument, std::move(deliver));
    });
}

} // namespace tamsel::app
