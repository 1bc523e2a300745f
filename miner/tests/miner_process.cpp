/*
 * Runs the miner as a child process and gathers its output in two strings that the waiting and
 * counting methods search. waitFor() carries the waits: it turns a local event loop in short
 * slices, during which QProcess notices output and exit and the handlers append new text. A test
 * must therefore wait through it rather than sleep. Environment changes belong before start(),
 * which hands the environment to the process.
 */
#include "miner_process.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <csignal>
#include <sstream>

namespace tamsel::miner::testing {

namespace {
constexpr std::chrono::milliseconds kPollSlice{10};
constexpr std::chrono::milliseconds kKillWait{5000};
} // namespace

bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QEventLoop loop;
        QTimer::singleShot(kPollSlice, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

MinerProcess::MinerProcess()
{
    QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] { _read(); });
    QObject::connect(&_process, &QProcess::readyReadStandardError, [this] { _read(); });
}

MinerProcess::~MinerProcess()
{
    // The child is ended here while the strings still exist: _process is declared before _out and
    // _err, so it is destroyed after them, and its read handlers append to both.
    if (_process.state() != QProcess::NotRunning) {
        _process.kill();
        _process.waitForFinished(static_cast<int>(kKillWait.count()));
    }
}

void MinerProcess::start(const QStringList &arguments)
{
    _process.setProcessEnvironment(_environment);
    _process.start(TAMSEL_MINER_PROGRAM, arguments);
    _process.waitForStarted();
}

void MinerProcess::_read()
{
    _out += _process.readAllStandardOutput().toStdString();
    _err += _process.readAllStandardError().toStdString();
}

bool MinerProcess::waitForOutput(const std::string &text, std::chrono::milliseconds limit)
{
    // Searches everything gathered since the start, so text that came before this call is found at
    // once.
    return waitFor([&] { return _out.find(text) != std::string::npos; }, limit);
}

int MinerProcess::countOutput(const std::string &text) const
{
    std::istringstream lines(_out);
    int count = 0;
    // Counts lines, not hits: a line that holds the text twice adds one.
    for (std::string line; std::getline(lines, line);)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

std::vector<std::string> MinerProcess::threadNames() const
{
    std::vector<std::string> names;
    // Linux lists each thread as a directory here and keeps its name in the file comm. A thread
    // that ends between the listing and the opening is left out.
    const QDir tasks(QString("/proc/%1/task").arg(_process.processId()));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + "/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names.push_back(comm.readAll().trimmed().toStdString());
    }
    return names;
}

void MinerProcess::signal(int number)
{
    ::kill(static_cast<pid_t>(_process.processId()), number);
}

bool MinerProcess::waitForExit(std::chrono::milliseconds limit)
{
    const bool ended = waitFor([&] { return _process.state() == QProcess::NotRunning; }, limit);
    // Picks up what is still unread after the exit, so output() and errors() can be checked right
    // away.
    _read();
    return ended;
}

} // namespace tamsel::miner::testing
