// tamsel-miner run as a real process by a test: its output line by line,
// its threads by name, and a signal to stop it. Waiting runs the test's event
// loop, so servers in the test keep answering.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tamsel::miner::testing {

using namespace std::chrono_literals;

// Runs the event loop until `done` holds; false when `limit` passes first.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit);

class MinerProcess {
public:
    MinerProcess();
    ~MinerProcess();

    void setEnvironment(const QString &name, const QString &value) { _environment.insert(name, value); }
    void start(const QStringList &arguments);

    // Waits until a line of standard output contains `text`.
    bool waitForOutput(const std::string &text, std::chrono::milliseconds limit = 30s);
    // How many lines of standard output contain `text`.
    int countOutput(const std::string &text) const;

    // Names of the process's threads as the system lists them.
    std::vector<std::string> threadNames() const;

    void signal(int number);
    // Waits for the process to end; false when it is still running after `limit`.
    bool waitForExit(std::chrono::milliseconds limit = 20s);
    int exitCode() const { return _process.exitCode(); }
    bool crashed() const { return _process.exitStatus() == QProcess::CrashExit; }

    std::string output() const { return _out; }
    std::string errors() const { return _err; }

private:
    void _read();

    QProcess _process;
    QProcessEnvironment _environment = QProcessEnvironment::systemEnvironment();
    std::string _out;
    std::string _err;
};

} // namespace tamsel::miner::testing
