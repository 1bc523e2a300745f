#include "store/durable_file.h"

#include "store/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

namespace tamsel::store {

namespace {

// Owner-only: the wallet file is nobody else's business.
constexpr mode_t kPrivateFileMode = 0600;
constexpr std::size_t kZeroChunk = 64 * 1024;

[[noreturn]] void fail(const char *what, const std::filesystem::path &path, int error = errno)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Closes on every path; a failing close is reported by close() below.
class Fd {
public:
    explicit Fd(int fd) : _fd(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    int get() const { return _fd; }
    int release() { return std::exchange(_fd, -1); }

private:
    int _fd;
};

int openOrFail(const std::filesystem::path &path, int flags, const char *what)
{
    if ((flags & O_ACCMODE) != O_RDONLY)
        beforeFileStep();
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, kPrivateFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        fail(what, path);
    return fd;
}

void writeAll(int fd, const std::uint8_t *data, std::size_t size, const std::filesystem::path &path)
{
    while (size > 0) {
        beforeFileStep();
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write file", path);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void syncAndClose(Fd &fd, const std::filesystem::path &path)
{
    beforeFileStep();
    if (::fsync(fd.get()) != 0)
        fail("cannot flush file to disk", path);
    beforeFileStep();
    if (::close(fd.release()) != 0)
        fail("cannot close file", path);
}

// Flushes the folder holding the file, so a name made or changed in it
// survives a power cut. The change itself has happened by then, so a folder
// that cannot be flushed is not an error.
void syncFolderOf(const std::filesystem::path &file)
{
    beforeFileStep();
    const int folder = ::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path &path)
{
    Fd fd(openOrFail(path, O_RDONLY, "cannot open file"));
    std::vector<std::uint8_t> content;
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot read file", path);
        }
        if (got == 0)
            break;
        content.insert(content.end(), chunk.begin(), chunk.begin() + got);
    }
    std::fill(chunk.begin(), chunk.end(), std::uint8_t{0});
    return content;
}

void writeFileDurably(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes)
{
    Fd fd(openOrFail(path, O_WRONLY | O_CREAT | O_TRUNC, "cannot create file"));
    writeAll(fd.get(), bytes.data(), bytes.size(), path);
    syncAndClose(fd, path);
    // A new file's name is not on disk with its bytes: the set-aside copy of a
    // wallet must be there for good before the wallet file is replaced.
    syncFolderOf(path);
}

void zeroFileInPlace(const std::filesystem::path &path)
{
    Fd fd(openOrFail(path, O_WRONLY, "cannot open file"));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        fail("cannot read file size", path);
    const std::vector<std::uint8_t> zeros(kZeroChunk, 0);
    auto remaining = static_cast<std::uint64_t>(info.st_size);
    while (remaining > 0) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, zeros.size()));
        writeAll(fd.get(), zeros.data(), step, path);
        remaining -= step;
    }
    syncAndClose(fd, path);
}

void replaceFile(const std::filesystem::path &from, const std::filesystem::path &to)
{
    beforeFileStep();
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw std::filesystem::filesystem_error("cannot rename file", from, to,
                                                std::error_code(errno, std::generic_category()));
    syncFolderOf(to);
}

std::uint64_t currentProcessId()
{
    return static_cast<std::uint64_t>(::getpid());
}

} // namespace tamsel::store
