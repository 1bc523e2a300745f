#include "region.h"

#include <sys/mman.h>

#include <cstdint>

namespace typ {
namespace {

// Transparent huge pages back only whole, aligned 2 MiB ranges, so every
// mapping is whole huge pages long (untouched pages cost nothing); with large
// pages it also starts on a 2 MiB boundary. Normal regions opt out of huge
// pages, which a system set to use them everywhere would otherwise give them,
// at twice the memory.
constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

std::size_t mappedLength(std::size_t bytes)
{
    return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
}

void *mapAnonymous(std::size_t length)
{
    void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void *mapHugeAligned(std::size_t length)
{
    const std::size_t reserve = length + kHugePageBytes;
    auto *raw = static_cast<std::uint8_t *>(mapAnonymous(reserve));
    if (raw == nullptr)
        return nullptr;
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t boundary = (address + kHugePageBytes - 1) & ~std::uintptr_t(kHugePageBytes - 1);
    auto *start = reinterpret_cast<std::uint8_t *>(boundary);
    const std::size_t head = std::size_t(start - raw);
    if (head > 0)
        munmap(raw, head);
    const std::size_t tail = reserve - head - length;
    if (tail > 0)
        munmap(start + length, tail);
#if defined(MADV_HUGEPAGE)
    // Advice only: where the kernel declines, normal pages serve.
    madvise(start, length, MADV_HUGEPAGE);
#endif
    return start;
}

void *mapNormal(std::size_t length)
{
    void *p = mapAnonymous(length);
#if defined(MADV_NOHUGEPAGE)
    if (p != nullptr)
        madvise(p, length, MADV_NOHUGEPAGE);
#endif
    return p;
}

} // namespace

void *allocateRegion(std::size_t bytes, Pages pages)
{
    const std::size_t length = mappedLength(bytes);
    return pages == Pages::Large ? mapHugeAligned(length) : mapNormal(length);
}

void freeRegion(void *base, std::size_t bytes)
{
    munmap(base, mappedLength(bytes));
}

} // namespace typ
