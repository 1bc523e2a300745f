// The file operations the wallet store performs, behind one seam so tests can
// make single steps fail or stop the "process" between two steps. Every
// failure is a std::filesystem::filesystem_error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tamsel::store {

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Whether anything is at the path (a link counts as what it points to).
    virtual bool exists(const std::filesystem::path &path);

    // The files directly inside a folder, links to files included, folders
    // left out; nothing when the folder does not exist.
    virtual std::vector<std::filesystem::path> filesIn(const std::filesystem::path &folder);

    virtual std::vector<std::uint8_t> readAll(const std::filesystem::path &path);

    // Creates or truncates the file and flushes the bytes to disk.
    virtual void writeDurably(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes);

    // Overwrites the file with zeros of its own length, flushed to disk.
    virtual void zeroFill(const std::filesystem::path &path);

    // Renames a file, replacing the target.
    virtual void rename(const std::filesystem::path &from, const std::filesystem::path &to);

    // Deletes a file; a file that is already gone is not an error.
    virtual void remove(const std::filesystem::path &path);

    // Creates the folder with any missing parents.
    virtual void createDirectories(const std::filesystem::path &folder);
};

// The real file system.
FileSystem &realFileSystem();

// Called before every step of the store's file code that changes a file or a
// folder on disk (each open for writing, write, flush, close, rename, link and
// delete), so a test program can stop itself between any two of them, the way
// a crash or a power cut would. The program never sets it: unset, a step costs
// one check of a null pointer. The hook runs on the thread doing the step.
using FileStepHook = void (*)();
void setFileStepHook(FileStepHook hook);
void beforeFileStep();

} // namespace tamsel::store
