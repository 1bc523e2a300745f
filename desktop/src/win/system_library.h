// Opening Windows system libraries only from the system folder, so a DLL
// planted next to the program or in the working folder is never picked up.
// The path rules are plain functions available on every platform.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tamsel::win {

// Buffer size of the first system-folder query, in UTF-16 units.
inline constexpr std::size_t kSystemDirectoryBuffer = 261;

// The full path of a library in the given system folder: the folder, a
// backslash unless it already ends with one, and the name. Throws
// std::invalid_argument unless the name is non-empty and holds no "\", "/" or ":".
std::string systemLibraryPathIn(std::string_view systemFolder, std::string_view name);

// The system folder from a GetSystemDirectoryW-like query, which fills a buffer
// of the given size and returns the folder's length, the size it needs when the
// buffer is too small, or 0 on failure. Throws std::runtime_error
// "GetSystemDirectoryW failed" on failure.
template <typename Char, typename Query>
std::basic_string<Char> querySystemDirectory(Query &&query);

#ifdef _WIN32

// The Windows system folder (UTF-8), cached after the first success.
std::string systemDirectory();

// systemLibraryPathIn(systemDirectory(), name).
std::string systemLibraryPath(std::string_view name);

// A system library, loaded for the life of the process.
class SystemLibrary {
public:
    // The exported function of that name; std::runtime_error when it is missing.
    void *symbol(const char *name) const;

    const std::string &path() const { return _path; }

private:
    friend SystemLibrary openSystemLibrary(std::string_view name);
    SystemLibrary(void *module, std::string path) : _module(module), _path(std::move(path)) {}

    void *_module;
    std::string _path;
};

// Loads the library at systemLibraryPath(name); std::runtime_error when it
// cannot be loaded.
SystemLibrary openSystemLibrary(std::string_view name);

#endif

// ---------------------------------------------------------------------------

template <typename Char, typename Query>
std::basic_string<Char> querySystemDirectory(Query &&query)
{
    // The folder can only change between calls in theory; a few rounds settle it.
    constexpr int kMaxRounds = 4;
    std::size_t size = kSystemDirectoryBuffer;
    for (int round = 0; round < kMaxRounds; ++round) {
        std::basic_string<Char> buffer(size, Char(0));
        const std::size_t result = query(buffer.data(), size);
        if (result == 0)
            break;
        if (result < size) {
            buffer.resize(result);
            return buffer;
        }
        size = result;
    }
    throw std::runtime_error("GetSystemDirectoryW failed");
}

} // namespace tamsel::win
