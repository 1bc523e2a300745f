// Chooses the code path once per process from what the CPU offers.
#pragma once

#include "kernel.h"

namespace typ {

enum class Path { Scalar, Sse2, Avx, Avx512 };

inline constexpr Path kAllPaths[] = {Path::Scalar, Path::Sse2, Path::Avx, Path::Avx512};

// The path's kernel, or null when this build lacks it or this CPU cannot run it.
const Kernel *kernelFor(Path path);

// The path the exported functions use: the fastest one this CPU can run.
const Kernel &activeKernel();

} // namespace typ
