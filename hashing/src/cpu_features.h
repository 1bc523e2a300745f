// Which of the vector paths this CPU and its operating system can run.
#pragma once

namespace typ {

struct CpuFeatures {
    bool sse2 = false;
    bool avx = false;      // AVX with the YMM state saved by the OS
    bool avx512vl = false; // AVX-512F and VL with the ZMM and opmask state saved by the OS
};

CpuFeatures detectCpuFeatures();

} // namespace typ
