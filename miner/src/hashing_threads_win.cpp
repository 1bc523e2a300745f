/*
 * Gives no count on Windows, so the miner reports only "stopped".
 */
#include "hashing_threads.h"

namespace tamsel::miner {

std::optional<int> liveHashingThreads()
{
    return std::nullopt;
}

} // namespace tamsel::miner
