// The code paths compiled into this build.
#pragma once

#include "kernel.h"

namespace typ {

extern const Kernel kScalarKernel;
#if defined(TYP_X86_KERNELS)
extern const Kernel kSse2Kernel;   // the x86-64 baseline
extern const Kernel kAvxKernel;    // VEX three-operand forms
extern const Kernel kAvx512Kernel; // AVX-512VL rotates in Salsa20
#endif

} // namespace typ
