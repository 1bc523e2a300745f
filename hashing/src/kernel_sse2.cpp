// The vector path built for SSE2, the x86-64 baseline.
#include "kernel_x86.inl"

namespace typ {

const Kernel kSse2Kernel = {"sse2", fillSboxes, smix1, smix2};

} // namespace typ
