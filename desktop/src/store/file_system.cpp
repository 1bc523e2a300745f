/*
 * Carries out the store's file operations on the real disk. Reads, writes, zeroing and renames are
 * forwarded to the durable-file functions, while queries, deletion and folder creation use
 * std::filesystem. Deletion and folder creation announce themselves to the step hook here, just
 * before they touch the disk.
 */
#include "store/file_system.h"

#include "store/durable_file.h"

#include <atomic>

namespace tamsel::store {

bool FileSystem::exists(const std::filesystem::path &path)
{
    return std::filesystem::exists(path);
}

std::vector<std::filesystem::path> FileSystem::filesIn(const std::filesystem::path &folder)
{
    std::vector<std::filesystem::path> files;
    // This is also false for a missing path, which directory_iterator would answer with an
    // exception.
    if (!std::filesystem::is_directory(folder))
        return files;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        // is_regular_file follows links, so a link to a file counts and a
        // dangling link does not.
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    return files;
}

std::vector<std::uint8_t> FileSystem::readAll(const std::filesystem::path &path)
{
    return readFileBytes(path);
}

void FileSystem::writeDurably(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes)
{
    writeFileDurably(path, bytes);
}

void FileSystem::zeroFill(const std::filesystem::path &path)
{
    zeroFileInPlace(path);
}

void FileSystem::rename(const std::filesystem::path &from, const std::filesystem::path &to)
{
    replaceFile(from, to);
}

void FileSystem::remove(const std::filesystem::path &path)
{
    beforeFileStep();
    std::filesystem::remove(path);
}

void FileSystem::createDirectories(const std::filesystem::path &folder)
{
    beforeFileStep();
    std::filesystem::create_directories(folder);
}

namespace {
// Atomic, so the hook can be set on one thread while another performs file steps.
std::atomic<FileStepHook> fileStepHook{nullptr};
} // namespace

void setFileStepHook(FileStepHook hook)
{
    fileStepHook.store(hook);
}

void beforeFileStep()
{
    // The pointer is loaded once, so the value tested is the value called even if the hook is
    // changed in between.
    if (const FileStepHook hook = fileStepHook.load())
        hook();
}

FileSystem &realFileSystem()
{
    static FileSystem files;
    return files;
}

} // namespace tamsel::store
