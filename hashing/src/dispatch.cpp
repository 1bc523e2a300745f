#include "dispatch.h"

#include "cpu_features.h"
#include "kernels.h"

namespace typ {
namespace {

// Fastest first, as measured with the benchmark: the AVX-512VL rotates shorten
// Salsa20; AVX saves register copies there and measures level with SSE2.
constexpr Path kPreference[] = {Path::Avx512, Path::Avx, Path::Sse2};

const Kernel *choose()
{
    for (const Path path : kPreference) {
        if (const Kernel *k = kernelFor(path))
            return k;
    }
    return &kScalarKernel;
}

} // namespace

const Kernel *kernelFor(Path path)
{
    static const CpuFeatures cpu = detectCpuFeatures();
    switch (path) {
    case Path::Scalar:
        return &kScalarKernel;
#if defined(TYP_X86_KERNELS)
    case Path::Sse2:
        return cpu.sse2 ? &kSse2Kernel : nullptr;
    case Path::Avx:
        return cpu.avx ? &kAvxKernel : nullptr;
    case Path::Avx512:
        return cpu.avx512vl ? &kAvx512Kernel : nullptr;
#else
    default:
        (void)cpu;
        return nullptr;
#endif
    }
    return nullptr;
}

const Kernel &activeKernel()
{
    static const Kernel *const chosen = choose();
    return *chosen;
}

} // namespace typ
