// Per-thread settings of a hashing worker: its name as the system shows it,
// and a priority below every interactive thread so mining never makes the
// computer sluggish.
#pragma once

#include <string>

namespace tamsel::mining {

// Names the calling thread ("tamsel-miner-0"); best effort, never fails.
void setCurrentThreadName(const std::string &name);

// Puts the calling thread at the system's lowest scheduling priority; best effort.
void lowerCurrentThreadPriority();

} // namespace tamsel::mining
