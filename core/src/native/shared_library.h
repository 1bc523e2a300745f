// A shared library loaded by path, with its exported functions found by name.
#pragma once

#include <stdexcept>
#include <string>

namespace tamsel::native {

// The loader's own account of why a library or one of its exports could not
// be had.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One loaded library. The module stays loaded for the life of the process:
// hashing workers on other threads may still be inside it, and every opening
// of the same file shares the one loaded copy anyway.
class SharedLibrary {
public:
    // Loads the file at `path` (a relative path is taken from the current
    // directory, never from a search path). Throws LoadError.
    static SharedLibrary open(const std::string &path);

    // The address of the exported function `name`. Throws LoadError.
    void *symbol(const char *name) const;

    const std::string &path() const { return _path; }

    SharedLibrary(SharedLibrary &&other) noexcept;
    SharedLibrary &operator=(SharedLibrary &&other) noexcept;
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;
    ~SharedLibrary() = default;

private:
    SharedLibrary(void *handle, std::string path);

    void *_handle = nullptr;
    std::string _path;
};

} // namespace tamsel::native
