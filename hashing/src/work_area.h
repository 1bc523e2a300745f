// The caller-owned scratch memory of the hash, reused across hashes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "region.h"

namespace typ {

struct WorkArea {
    void *base;             // what the allocator returned, or null
    std::uint8_t *aligned;  // base rounded up to the next 64-byte boundary, or null
    std::size_t baseSize;   // usable size requested (0 when empty)
    std::size_t alignedSize;
};

// Empties the record; always returns 0.
int initWorkArea(WorkArea *area);

// Frees the region if there is one and empties the record; always returns 0.
int releaseWorkArea(WorkArea *area);

// Makes the aligned region at least `need` bytes: a large enough region is
// kept as it is, a smaller one is released and replaced. False when the
// allocation fails; the area is then empty.
bool reserveWorkArea(WorkArea *area, std::size_t need, Pages pages);

} // namespace typ
