// The program's main window "Tamsel". It never closes on its own while the
// application runs: a close request first asks the application over the
// window channel, and repeated requests are ignored until the answer comes.
#pragma once

#include <QMainWindow>
#include <QPointer>

namespace tamsel::app {
class WindowChannel;
struct ChannelReply;
}

namespace tamsel::runner {

inline constexpr char kWindowTitle[] = "Tamsel";
inline constexpr QPoint kInitialOrigin{10, 10};
inline constexpr QSize kInitialSize{980, 640};
inline constexpr QSize kMinimumSize{800, 560};

class RunnerWindow : public QMainWindow {
    Q_OBJECT
public:
    // channel: the application's window channel; null means there is none,
    // and the window closes like any other.
    explicit RunnerWindow(app::WindowChannel *channel, QWidget *parent = nullptr);

    // Puts the application's root screen into the window.
    void setContent(QWidget *content);

    // Shows the window once its content is laid out, so the first frame the
    // user sees is the drawn screen.
    void showWhenReady();

    // Brings the window back from minimised or hidden and to the front.
    void restoreAndActivate();

    bool closePending() const { return _closePending; }
    bool allowClose() const { return _allowClose; }

signals:
    // A "shouldClose" question went out.
    void closeAsked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onShouldCloseReply(const app::ChannelReply &reply);

    QPointer<app::WindowChannel> _channel;
    bool _allowClose = false;
    bool _closePending = false;
};

} // namespace tamsel::runner
