// The vector path built for AVX-512VL (one-instruction rotates in Salsa20).
#include "kernel_x86.inl"

namespace typ {

const Kernel kAvx512Kernel = {"avx512", fillSboxes, smix1, smix2};

} // namespace typ
