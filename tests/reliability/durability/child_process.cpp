/*
 * Runs a program as a child with a filtered environment and collects its standard output, through
 * a pipe or straight into a file. One deadline, set at construction, limits both reading lines and
 * waiting for the end. Bytes read from the pipe gather in _pending: readLine takes whole lines
 * from it, and wait adds what is left in the pipe and hands over the rest. Once _end is set the
 * child has been reaped, and kill and wait no longer touch its process id.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace tamsel::reliability {

namespace {

constexpr std::chrono::milliseconds kWaitPoll{1};
constexpr int kReadChunk = 4096;

// Matches whole "NAME=value" entries, so "HOME=/x" is dropped while "HOMEPAGE=x" stays. The child
// gets these variables just when the setup supplies them.
bool isDroppedVariable(const std::string &entry)
{
    return entry.starts_with("HOME=") || entry.starts_with("XDG_");
}

// Takes the error as an argument because posix_spawn returns its error code instead of setting
// errno.
[[noreturn]] void failed(const std::string &what, int error)
{
    throw std::runtime_error(what + ": " + std::strerror(error) + ".");
}

// Never returns a negative number, which poll would take as a wait without limit. A deadline that
// has passed gives 0, so poll returns at once.
int msUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

ChildProcess::ChildProcess(const ChildSetup &setup) : _deadline(std::chrono::steady_clock::now() + kChildRunLimit)
{
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto name = text.substr(0, text.find('='));
        // Inherited variables that the setup also names are left out, so no name appears twice
        // with two values.
        if (!isDroppedVariable(text) && !setup.environment.contains(name))
            environment.push_back(text);
    }
    for (const auto &[name, value] : setup.environment)
        environment.push_back(name + "=" + value);

    std::vector<std::string> arguments{setup.program.string()};
    arguments.insert(arguments.end(), setup.arguments.begin(), setup.arguments.end());
    // The pointers lead into the strings' own buffers, so neither vector may change between here
    // and the spawn. The null at the end marks where each list stops.
    const auto pointers = [](std::vector<std::string> &texts) {
        std::vector<char *> list;
        for (auto &text : texts)
            list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    };
    auto argv = pointers(arguments);
    auto envp = pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeEnds[2] = {-1, -1};
    if (setup.outputFile) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, setup.outputFile->c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
    } else {
        // Close-on-exec keeps the original ends out of the child; the copy made by dup2 lacks the
        // flag and stays open as its standard output.
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
            failed("Cannot make a pipe for the child", errno);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    }
    if (setup.errorFile)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, setup.errorFile->c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int spawned = ::posix_spawn(&_pid, setup.program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end, or reading would never reach the end of the output
    // and the draining loop in wait would block.
    if (pipeEnds[1] >= 0)
        ::close(pipeEnds[1]);
    _pipe = pipeEnds[0];
    if (spawned != 0) {
        // The destructor does not run for an object whose constructor throws, so the read end is
        // closed here.
        if (_pipe >= 0)
            ::close(_pipe);
        failed("Cannot start " + setup.program.string(), spawned);
    }
}

ChildProcess::~ChildProcess()
{
    // A child that nobody waited for is killed and reaped, so it neither outlives this object nor
    // stays behind as a zombie.
    if (!_end) {
        kill();
        wait();
    }
    if (_pipe >= 0)
        ::close(_pipe);
}

// Returns one line without its newline: from "ready\nab" it gives "ready" and keeps "ab". Nothing
// comes back when output goes to a file, the deadline passes, the pipe ends or reading fails; an
// unfinished line then stays in _pending for wait to return.
std::optional<std::string> ChildProcess::readLine()
{
    for (;;) {
        if (const auto end = _pending.find('\n'); end != std::string::npos) {
            std::string line = _pending.substr(0, end);
            _pending.erase(0, end + 1);
            return line;
        }
        if (_pipe < 0)
            return std::nullopt;
        // Polling first puts the deadline on the read, which would otherwise block for as long as
        // the child stays silent.
        pollfd ready{_pipe, POLLIN, 0};
        const int polled = ::poll(&ready, 1, msUntil(_deadline));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return std::nullopt;
        char chunk[kReadChunk];
        const ssize_t got = ::read(_pipe, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        _pending.append(chunk, static_cast<std::size_t>(got));
    }
}

void ChildProcess::kill()
{
    // After reaping, the system may give the id to another process, and an id of zero or below
    // would address a whole group of processes.
    if (!_end && _pid > 0)
        ::kill(_pid, SIGKILL);
}

ChildEnd ChildProcess::wait()
{
    // A child can be reaped just once, so later calls return the stored result.
    if (_end)
        return *_end;
    int status = 0;
    for (;;) {
        // WNOHANG returns 0 while the child still runs, which lets the loop check the deadline.
        // Once that has passed, the child is killed and the loop goes on until it is reaped.
        const pid_t done = ::waitpid(_pid, &status, WNOHANG);
        if (done == _pid)
            break;
        if (done < 0 && errno != EINTR)
            failed("Cannot wait for the child", errno);
        if (std::chrono::steady_clock::now() >= _deadline)
            ::kill(_pid, SIGKILL);
        std::this_thread::sleep_for(kWaitPoll);
    }
    ChildEnd end;
    // True for any SIGKILL, whether from kill(), the deadline or elsewhere. A child ended by a
    // signal has the exit code -1.
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The child is gone, so its end of the pipe is closed and reading stops.
    if (_pipe >= 0) {
        char chunk[kReadChunk];
        for (;;) {
            const ssize_t got = ::read(_pipe, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            _pending.append(chunk, static_cast<std::size_t>(got));
        }
    }
    // Holds just what readLine has not already returned, and is empty when the output went to a
    // file.
    end.output = std::move(_pending);
    _end = end;
    return end;
}

} // namespace tamsel::reliability
