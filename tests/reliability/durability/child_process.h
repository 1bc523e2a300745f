// A helper program of these tests run as a real child process: its own
// environment, its standard output read through a pipe or written to a file,
// and a way to kill it at any instant.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tamsel::reliability {

using namespace std::chrono_literals;

// How long a child may take before the test gives up on it and kills it. The
// helpers need milliseconds; this only keeps a hung one from hanging the test.
inline constexpr std::chrono::milliseconds kChildRunLimit = 120s;

struct ChildSetup {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    // Set in the child's environment; HOME and every XDG_ variable of this
    // process are dropped first, so the child sees only the folders given here.
    std::map<std::string, std::string> environment;
    // Where standard output and standard error go: a file (appended to), or
    // none for a pipe to this process (standard output) and this process's own
    // standard error.
    std::optional<std::filesystem::path> outputFile;
    std::optional<std::filesystem::path> errorFile;
};

struct ChildEnd {
    bool killed = false; // ended by SIGKILL
    int exitCode = -1;   // when it exited by itself
    std::string output;  // what it wrote to the pipe and was not read yet
};

class ChildProcess {
public:
    explicit ChildProcess(const ChildSetup &setup);
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess();

    // The next line the child writes to the pipe, without its line break;
    // none when the child closed its output first or the run limit passed.
    std::optional<std::string> readLine();

    void kill();

    // Waits for the end (killing the child at the run limit) and collects
    // what is left in the pipe.
    ChildEnd wait();

private:
    pid_t _pid = -1;
    int _pipe = -1;
    std::string _pending;
    std::chrono::steady_clock::time_point _deadline;
    std::optional<ChildEnd> _end;
};

} // namespace tamsel::reliability
