// Page-granular memory for work areas, straight from the operating system.
#pragma once

#include <cstddef>

namespace typ {

enum class Pages {
    Normal,
    Large, // transparent huge pages on Linux; large pages on Windows when the privilege is already held
};

// At least `bytes` of read-write memory, or null. Large pages are a request:
// where the system declines, normal pages serve.
void *allocateRegion(std::size_t bytes, Pages pages);

// Returns memory from allocateRegion; `bytes` is the size that was asked for.
void freeRegion(void *base, std::size_t bytes);

} // namespace typ
