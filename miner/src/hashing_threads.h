// How many of this process's hashing workers are still alive, so that the
// miner can say on exit that it ended all of them.
#pragma once

#include <optional>

namespace tamsel::miner {

// Threads named "tamsel-miner-N" or "tamsel-stratum-N"; none where the system
// does not let a process list its threads by name.
std::optional<int> liveHashingThreads();

} // namespace tamsel::miner
