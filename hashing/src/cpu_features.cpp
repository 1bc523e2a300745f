#include "cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace typ {

#if defined(__x86_64__) || defined(__i386__)
namespace {

constexpr unsigned kLeafFeatures = 1;
constexpr unsigned kLeafExtendedFeatures = 7;
constexpr unsigned kEdxSse2 = 1u << 26;
constexpr unsigned kEcxOsxsave = 1u << 27;
constexpr unsigned kEcxAvx = 1u << 28;
constexpr unsigned kEbxAvx512f = 1u << 16;
constexpr unsigned kEbxAvx512vl = 1u << 31;
// XCR0 bits: SSE (1) and AVX (2) state; opmask (5), ZMM0-15 upper (6), ZMM16-31 (7).
constexpr unsigned long long kXcr0Avx = 0x06;
constexpr unsigned long long kXcr0Avx512 = 0xE6;

unsigned long long readXcr0()
{
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<unsigned long long>(hi) << 32) | lo;
}

} // namespace

CpuFeatures detectCpuFeatures()
{
    CpuFeatures f;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(kLeafFeatures, &eax, &ebx, &ecx, &edx))
        return f;
    f.sse2 = (edx & kEdxSse2) != 0;
    if ((ecx & kEcxOsxsave) == 0 || (ecx & kEcxAvx) == 0)
        return f;
    const unsigned long long xcr0 = readXcr0();
    f.avx = (xcr0 & kXcr0Avx) == kXcr0Avx;
    if (!f.avx)
        return f;
    if (__get_cpuid_count(kLeafExtendedFeatures, 0, &eax, &ebx, &ecx, &edx)) {
        f.avx512vl = (ebx & kEbxAvx512f) != 0 && (ebx & kEbxAvx512vl) != 0
                     && (xcr0 & kXcr0Avx512) == kXcr0Avx512;
    }
    return f;
}

#else

CpuFeatures detectCpuFeatures()
{
    return CpuFeatures{};
}

#endif

} // namespace typ
