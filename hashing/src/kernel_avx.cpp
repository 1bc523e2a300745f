// The vector path built for AVX (VEX three-operand forms).
#include "kernel_x86.inl"

namespace typ {

const Kernel kAvxKernel = {"avx", fillSboxes, smix1, smix2};

} // namespace typ
