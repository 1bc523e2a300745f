// One copy per user, with real processes on a real X server: a second
// tamsel-pc shows nothing, ends with 0, and brings the first copy's window
// to the front. (Without a window manager X hands the focus only to requests
// stamped later than the last change, so the focus is not checked here.)
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <unistd.h>

// Last: Xlib defines macros (None, Bool, Status, ...) that clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kStartTimeoutMs = 15000;
constexpr int kSecondCopyTimeoutMs = 10000;
constexpr int kFirstDisplay = 140;
constexpr int kDisplayTries = 40;

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// A private X server for the test.
class VirtualDisplay {
public:
    bool start()
    {
        // The process id spreads test processes run at the same time over different numbers: id
        // 12345 starts at 140 + 45 = 185. The loop stops before 280, so even the highest start,
        // 239, leaves 41 numbers to try.
        for (int n = kFirstDisplay + int(getpid() % 100); n < kFirstDisplay + 100 + kDisplayTries; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            _name = QStringLiteral(":%1").arg(n);
            _server.setProgram(QStringLiteral("Xvfb"));
            _server.setArguments({_name, QStringLiteral("-screen"), QStringLiteral("0"),
                                  QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            _server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            _server.start();
            if (!_server.waitForStarted())
                return false;
            // Each poll tries to connect, and a successful connection stays in _display. The wait
            // also ends when the server exits, for instance because another process took the
            // number after the lock check, so _display is tested again to tell the two apart.
            if (waitFor([&] { return (_display = XOpenDisplay(_name.toLocal8Bit().constData())) != nullptr
                                  || _server.state() != QProcess::Running; },
                        kStartTimeoutMs)
                && _display)
                return true;
            // The process has to be over before the same QProcess can start again with the next
            // number.
            _server.kill();
            _server.waitForFinished();
        }
        return false;
    }
    ~VirtualDisplay()
    {
        // The connection goes first: closing it needs a live server, and by default Xlib ends the
        // whole process when a connection breaks.
        if (_display)
            XCloseDisplay(_display);
        _server.terminate();
        _server.waitForFinished();
    }
    Display *display() const { return _display; }
    QString name() const { return _name; }

private:
    QProcess _server;
    QString _name;
    Display *_display = nullptr;
};

std::optional<QString> titleOf(Display *display, Window window)
{
    XTextProperty property;
    if (!XGetWMName(display, window, &property) || !property.value)
        return std::nullopt;
    QString title = QString::fromUtf8(reinterpret_cast<const char *>(property.value), int(property.nitems));
    XFree(property.value);
    return title;
}

// The root's children, bottom to top.
std::vector<Window> stack(Display *display)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    std::vector<Window> result(children, children + count);
    if (children)
        XFree(children);
    return result;
}

std::vector<Window> viewableTamselWindows(Display *display)
{
    std::vector<Window> found;
    // Only direct children of the root are looked at. That is enough here because no window
    // manager wraps the application's window in a frame of its own.
    for (Window w : stack(display)) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, w, &attributes) || attributes.map_state != IsViewable)
            continue;
        if (titleOf(display, w) == QStringLiteral("Tamsel"))
            found.push_back(w);
    }
    return found;
}

// A later place in the stack is nearer the top: with the order {other, tamsel}, tamsel at 1 is
// above other at 0. A window missing from the stack gives false, since its end iterator would
// otherwise compare as topmost.
bool isAbove(Display *display, Window upper, Window lower)
{
    const std::vector<Window> order = stack(display);
    const auto u = std::find(order.begin(), order.end(), upper);
    const auto l = std::find(order.begin(), order.end(), lower);
    return u != order.end() && l != order.end() && u > l;
}

struct SingleInstance : ::testing::Test {
    VirtualDisplay x;
    QTemporaryDir runtime;
    QTemporaryDir profile;
    QProcess first;

    void SetUp() override
    {
        // Skipping leaves SetUp here and the test body does not run, but TearDown still does;
        // first has not been started then, so its state is checked there before it is killed.
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(x.start());
        // The XDG rules want the runtime directory open to its owner alone, mode 0700.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void TearDown() override
    {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished();
        }
    }

    // Processes prepared in one test get the same display and runtime directory, so profileDir is
    // the only setting in which they can differ. Call it before start(), which is when QProcess
    // puts these settings to use.
    void prepare(QProcess &process, const QString &profileDir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x.name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.remove(QStringLiteral("TAMSEL_PC_PROFILE"));
        process.setProcessEnvironment(env);
        process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/tamsel-pc"));
        process.setArguments({QStringLiteral("--profile"), profileDir});
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
};

TEST_F(SingleInstance, ASecondCopyRaisesTheFirstWindowAndEndsWithZero)
{
    prepare(first, profile.path());
    first.start();
    Display *d = x.display();
    std::vector<Window> windows;
    ASSERT_TRUE(waitFor([&] { return !(windows = viewableTamselWindows(d)).empty(); }, kStartTimeoutMs));
    const Window tamsel = windows.front();

    // Another window covers it.
    const Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1280, 800, 0, 0, 0);
    XMapRaised(d, other);
    XSync(d, False);
    // The cover must be seen on top before the second copy starts; otherwise the check at the end
    // could pass without anything having been raised.
    ASSERT_TRUE(waitFor([&] { return isAbove(d, other, tamsel); }, kStartTimeoutMs));

    QProcess second;
    prepare(second, profile.path());
    second.start();
    ASSERT_TRUE(second.waitForFinished(kSecondCopyTimeoutMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    // The new order may show a little after the second copy has ended, so this polls too.
    EXPECT_TRUE(waitFor([&] { return isAbove(d, tamsel, other); }, kStartTimeoutMs));
    EXPECT_EQ(viewableTamselWindows(d).size(), 1u); // the second copy showed nothing
    EXPECT_EQ(first.state(), QProcess::Running);
    XDestroyWindow(d, other);
    XSync(d, False);
}

TEST_F(SingleInstance, CopiesOnDifferentProfilesDoNotStandInEachOthersWay)
{
    prepare(first, profile.path());
    first.start();
    ASSERT_TRUE(waitFor([&] { return viewableTamselWindows(x.display()).size() == 1; }, kStartTimeoutMs));

    QTemporaryDir otherProfile;
    QProcess other;
    prepare(other, otherProfile.path());
    other.start();
    EXPECT_TRUE(waitFor([&] { return viewableTamselWindows(x.display()).size() == 2; }, kStartTimeoutMs));
    EXPECT_EQ(other.state(), QProcess::Running);
    // TearDown ends only first, so this process is stopped here, before its profile directory is
    // removed.
    other.kill();
    other.waitForFinished();
}

} // namespace
