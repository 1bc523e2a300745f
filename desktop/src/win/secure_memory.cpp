#include "win/secure_memory.h"

namespace tamsel::win {

void wipeNativeBytes(void *pointer, std::ptrdiff_t length)
{
    if (!pointer || length <= 0)
        return;
    // Stores through a volatile pointer are observable behaviour, so they stay
    // even though the memory is about to be freed.
    auto *bytes = static_cast<volatile unsigned char *>(pointer);
    for (std::ptrdiff_t i = 0; i < length; ++i)
        bytes[i] = 0;
}

} // namespace tamsel::win
