// Per-thread settings of a hashing worker: its name as the system shows it,
// and a priority below every interactive thread so mining never makes the
// computer sluggish.
#pragma once

#include <cstddef>
#include <string>

namespace tamsel::mining {

// Linux keeps thread names to 15 characters plus the terminator.
inline constexpr std::size_t kMaxThreadName = 15;

// The name as the system can hold it: names longer than kMaxThreadName lose
// characters before their last '-', so "tamsel-stratum-12" keeps its index.
std::string fitThreadName(const std::string &name);

// Names the calling thread ("tamsel-miner-0"); best effort, never fails.
void setCurrentThreadName(const std::string &name);

// Puts the calling thread at the system's lowest scheduling priority; best effort.
void lowerCurrentThreadPriority();

} // namespace tamsel::mining
