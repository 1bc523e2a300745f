// The devnet as a real process for integration tests: started in test mode
// on free ports, with the endpoints it announces.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>

namespace tamsel::devnet::testing {

class DevnetProcess {
public:
    static constexpr std::chrono::seconds kStartTimeout{20};
    static constexpr std::chrono::seconds kStopTimeout{20};

    enum class Mode { test, plain };

    // Starts `tamsel-devnet --api-port 0 --pool-port 0 --data dataDir` (with
    // --test in test mode) plus `extra`, and waits for its announcement line.
    explicit DevnetProcess(const QString &dataDir, const QStringList &extra = {}, Mode mode = Mode::test);
    ~DevnetProcess();

    const nlohmann::json &announcement() const { return _announcement; }
    QUrl api() const;
    QUrl control() const;
    QString caFile() const;
    quint16 poolPort() const;
    std::string sinkAddress() const;

    // Sends the signal (SIGTERM by default), waits for the exit and returns the exit code.
    int stop(int signal = 15);
    bool running() const { return _process.state() != QProcess::NotRunning; }
    QByteArray standardError();

private:
    QProcess _process;
    nlohmann::json _announcement;
};

// Runs the devnet with the arguments to completion; returns its exit code,
// standard output and standard error.
struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
Finished runDevnet(const QStringList &arguments);

} // namespace tamsel::devnet::testing
