// The few file operations whose durability the wallet file depends on, done
// with the platform's own calls so data reaches the disk before they return.
// Every failure is a std::filesystem::filesystem_error naming the path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tamsel::store {

// The whole content of a file.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path &path);

// Creates or truncates the file, writes the bytes and flushes them to disk
// before closing; on POSIX its name is flushed too, and a new file is readable
// by its owner only.
void writeFileDurably(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes);

// Overwrites an existing file in place with as many zero bytes as it holds,
// flushed to disk. The file keeps its length.
void zeroFileInPlace(const std::filesystem::path &path);

// Renames a file, replacing the target, and makes the rename durable.
void replaceFile(const std::filesystem::path &from, const std::filesystem::path &to);

// The id of the running process, which names its temporary files.
std::uint64_t currentProcessId();

} // namespace tamsel::store
