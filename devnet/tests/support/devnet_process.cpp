/*
 * Runs the devnet program as a child process and learns from its first line of standard output, a
 * JSON object, where it listens. The constructor returns only once that line is parsed, so the
 * endpoint getters can read the stored object at any time afterwards; a missing key makes them
 * throw. A test may end the process itself with a signal to see its exit code, and otherwise the
 * destructor kills it. One-shot runs that need only the output and exit code go through a separate
 * function.
 */
#include "support/devnet_process.h"

#include <QElapsedTimer>

#include <csignal>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <stdexcept>

namespace tamsel::devnet::testing {

DevnetProcess::DevnetProcess(const QString &dataDir, const QStringList &extra, Mode mode)
{
    // Port 0 lets the system pick free ports, so test runs side by side do not collide; the real
    // ports come back in the announcement.
    QStringList args{"--api-port", "0", "--pool-port", "0", "--data", dataDir};
    if (mode == Mode::test)
        args.prepend("--test");
    args += extra;
#ifdef __linux__
    // A test that crashes or is killed by its time-out takes its devnet with it.
    _process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    // The child modifier has to be set before this call. On Linux the death signal follows the
    // thread that starts the child, so that thread must outlive the devnet.
    _process.start(TAMSEL_DEVNET_PATH, args);
    if (!_process.waitForStarted(static_cast<int>(std::chrono::milliseconds(kStartTimeout).count())))
        throw std::runtime_error("tamsel-devnet did not start");
    QByteArray line;
    QElapsedTimer clock;
    clock.start();
    while (!line.contains('\n')) {
        // An early exit ends the wait without using up the time-out. When this throws, the class
        // destructor does not run, but the QProcess member's own destructor still kills the child.
        if (clock.hasExpired(std::chrono::milliseconds(kStartTimeout).count()) || _process.state() == QProcess::NotRunning)
            throw std::runtime_error("tamsel-devnet announced nothing; it said: "
                                     + _process.readAllStandardError().toStdString());
        _process.waitForReadyRead(100);
        line += _process.readAllStandardOutput();
    }
    _announcement = nlohmann::json::parse(line.left(line.indexOf('\n')).toStdString());
}

DevnetProcess::~DevnetProcess()
{
    if (running()) {
        _process.kill();
        _process.waitForFinished();
    }
}

QUrl DevnetProcess::api() const
{
    return QUrl(QString::fromStdString(_announcement.at("api").get<std::string>()));
}

QUrl DevnetProcess::control() const
{
    return QUrl(QString::fromStdString(_announcement.at("control").get<std::string>()));
}

QString DevnetProcess::caFile() const
{
    return QString::fromStdString(_announcement.at("ca").get<std::string>());
}

quint16 DevnetProcess::poolPort() const
{
    const std::string pool = _announcement.at("pool").get<std::string>();
    return static_cast<quint16>(std::stoi(pool.substr(pool.rfind(':') + 1)));
}

std::string DevnetProcess::sinkAddress() const
{
    return _announcement.at("sink").get<std::string>();
}

int DevnetProcess::stop(int signal)
{
    ::kill(static_cast<pid_t>(_process.processId()), signal);
    if (!_process.waitForFinished(static_cast<int>(std::chrono::milliseconds(kStopTimeout).count())))
        throw std::runtime_error("tamsel-devnet did not stop on SIGTERM");
    return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
}

QByteArray DevnetProcess::standardError()
{
    return _process.readAllStandardError();
}

Finished runDevnet(const QStringList &arguments)
{
    QProcess process;
    process.start(TAMSEL_DEVNET_PATH, arguments);
    process.waitForFinished(static_cast<int>(std::chrono::milliseconds(DevnetProcess::kStartTimeout).count()));
    return Finished{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                    process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace tamsel::devnet::testing
