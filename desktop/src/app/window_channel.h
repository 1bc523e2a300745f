// The named request/reply channel between the runner's window and the
// application. The runner asks ("shouldClose"), the one installed handler
// answers asynchronously; replies are delivered on the event thread, never
// inside the call that asked.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>

namespace tamsel::app {

inline constexpr char kWindowChannelName[] = "tamsel_pc/window";
inline constexpr char kShouldCloseMethod[] = "shouldClose";

// How a method call ended.
struct ChannelReply {
    enum class Kind {
        Success,        // the handler answered; the value is its answer
        Error,          // the handler failed; errorMessage says why
        NotImplemented, // no handler is installed
    };
    Kind kind = Kind::NotImplemented;
    QVariant value;
    QString errorMessage;
};

class WindowChannel : public QObject {
    Q_OBJECT
public:
    // A handler takes the method name and its argument and yields the value
    // of a success reply; an exception it raises becomes an error reply.
    using Handler = std::function<QCoro::Task<QVariant>(QString method, QVariant argument)>;
    using ReplyCallback = std::function<void(const ChannelReply &)>;

    explicit WindowChannel(QObject *parent = nullptr);

    // The channel of this process, made on first use.
    static WindowChannel &shared();

    QString name() const { return QString::fromLatin1(kWindowChannelName); }

    // Installs the handler, replacing the one installed before.
    void setMethodCallHandler(Handler handler);

    // Sends a method call; the reply callback runs later on the event thread,
    // and not at all when the context object is gone by then.
    void invokeMethod(const QString &method, const QVariant &argument, QObject *context, ReplyCallback onReply);

private:
    Handler _handler;
};

} // namespace tamsel::app
