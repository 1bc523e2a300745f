/*
 * These are whole-file operations on Win32 handles: read, durable write, overwrite with zeros, and
 * rename over a target. Each opened handle is held by a guard that closes it on every exit, and a
 * failed call becomes a filesystem_error carrying the Windows error code. Both writing paths share
 * one chunked loop and end with a flush and a checked close, so a normal return means that both
 * succeeded.
 */
#include "store/durable_file.h"

#include <windows.h>

#include <algorithm>
#include <system_error>

namespace tamsel::store {

namespace {

constexpr DWORD kChunk = 64 * 1024;

// The default argument is evaluated at the call, so the error code is captured before building the
// exception or unwinding a handle can overwrite it.
[[noreturn]] void fail(const char *what, const std::filesystem::path &path, DWORD error = GetLastError())
{
    throw std::filesystem::filesystem_error(what, path,
                                            std::error_code(static_cast<int>(error), std::system_category()));
}

class Handle {
public:
    explicit Handle(HANDLE handle) : _handle(handle) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle()
    {
        if (_handle != INVALID_HANDLE_VALUE)
            CloseHandle(_handle);
    }
    HANDLE get() const { return _handle; }
    HANDLE release()
    {
        HANDLE handle = _handle;
        _handle = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE _handle;
};

HANDLE openOrFail(const std::filesystem::path &path, DWORD access, DWORD share, DWORD disposition,
                  const char *what)
{
    HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        fail(what, path);
    return handle;
}

void writeAll(HANDLE handle, const std::uint8_t *data, std::size_t size, const std::filesystem::path &path)
{
    while (size > 0) {
        // A buffer of 150000 bytes goes out as 65536, 65536 and 18928. The loop advances by what
        // was written, not by the step, so a short write resumes at the right byte.
        const DWORD step = static_cast<DWORD>(std::min<std::size_t>(size, kChunk));
        DWORD written = 0;
        if (!WriteFile(handle, data, step, &written, nullptr))
            fail("cannot write file", path);
        data += written;
        size -= written;
    }
}

void flushAndClose(Handle &handle, const std::filesystem::path &path)
{
    if (!FlushFileBuffers(handle.get()))
        fail("cannot flush file to disk", path);
    // Ownership is released before the close is attempted, so a failed close is reported here and
    // the destructor does not close the same handle again. If the flush fails instead, the
    // destructor still closes it.
    if (!CloseHandle(handle.release()))
        fail("cannot close file", path);
}

std::uint64_t sizeOf(HANDLE handle, const std::filesystem::path &path)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size))
        fail("cannot read file size", path);
    return static_cast<std::uint64_t>(size.QuadPart);
}

} // namespace

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path &path)
{
    Handle file(openOrFail(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, "cannot open file"));
    std::vector<std::uint8_t> content(static_cast<std::size_t>(sizeOf(file.get(), path)));
    std::size_t done = 0;
    while (done < content.size()) {
        const DWORD step = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, kChunk));
        DWORD got = 0;
        if (!ReadFile(file.get(), content.data() + done, step, &got, nullptr))
            fail("cannot read file", path);
        // The file ended before the size measured at opening; the resize below then drops the
        // unread zero bytes.
        if (got == 0)
            break;
        done += got;
    }
    content.resize(done);
    return content;
}

void writeFileDurably(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes)
{
    // CREATE_ALWAYS empties an existing file at once, so a failure after this point leaves it
    // incomplete. Share mode 0 keeps other openers out meanwhile.
    Handle file(openOrFail(path, GENERIC_WRITE, 0, CREATE_ALWAYS, "cannot create file"));
    writeAll(file.get(), bytes.data(), bytes.size(), path);
    flushAndClose(file, path);
}

void zeroFileInPlace(const std::filesystem::path &path)
{
    // OPEN_EXISTING keeps the content and length, so the zeros land over the old bytes from offset
    // 0.
    Handle file(openOrFail(path, GENERIC_WRITE | GENERIC_READ, 0, OPEN_EXISTING, "cannot open file"));
    std::uint64_t remaining = sizeOf(file.get(), path);
    const std::vector<std::uint8_t> zeros(kChunk, 0);
    while (remaining > 0) {
        // The minimum is taken in 64 bits before narrowing, so a large length cannot wrap where
        // size_t has 32 bits.
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kChunk));
        writeAll(file.get(), zeros.data(), step, path);
        remaining -= step;
    }
    flushAndClose(file, path);
}

void replaceFile(const std::filesystem::path &from, const std::filesystem::path &to)
{
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw std::filesystem::filesystem_error(
            "cannot rename file", from, to,
            std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

std::uint64_t currentProcessId()
{
    return GetCurrentProcessId();
}

} // namespace tamsel::store
