#include "work_area.h"

#include <cstdint>

#include "layout.h"

namespace typ {
namespace {

constexpr std::size_t kAlignmentSlack = kRegionAlignment - 1;

} // namespace

int initWorkArea(WorkArea *area)
{
    area->base = nullptr;
    area->aligned = nullptr;
    area->baseSize = 0;
    area->alignedSize = 0;
    return 0;
}

int releaseWorkArea(WorkArea *area)
{
    if (area->base != nullptr)
        freeRegion(area->base, area->baseSize + kAlignmentSlack);
    return initWorkArea(area);
}

bool reserveWorkArea(WorkArea *area, std::size_t need, Pages pages)
{
    if (area->alignedSize >= need)
        return true;
    releaseWorkArea(area);
    void *base = allocateRegion(need + kAlignmentSlack, pages);
    if (base == nullptr)
        return false;
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t aligned = (address + kAlignmentSlack) & ~std::uintptr_t(kAlignmentSlack);
    area->base = base;
    area->aligned = reinterpret_cast<std::uint8_t *>(aligned);
    area->baseSize = need;
    area->alignedSize = need;
    return true;
}

} // namespace typ
