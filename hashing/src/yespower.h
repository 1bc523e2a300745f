// yespower 1.0 over a caller's work area, through a chosen code path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel.h"
#include "region.h"
#include "work_area.h"
#include "yespower_params.h"

namespace typ {

inline constexpr std::size_t kHashBytes = 32;

// How a hash runs: the code path and the kind of pages for new regions.
struct Engine {
    const Kernel *kernel;
    Pages pages;
};

// The engine of the exported functions.
Engine defaultEngine();

// Hashes `input` into `out`: 0 on success; −1 with every output byte 0xFF on
// failure (invalid parameters, which also set errno to EINVAL, or a failed
// allocation, which leaves the work area empty).
int yespowerHash(const Engine &engine, WorkArea *area, const std::uint8_t *input, std::size_t length,
                 const YespowerParams &params, std::uint8_t out[kHashBytes]);

} // namespace typ
