// Pool difficulty and the share target it stands for, computed exactly as
// miners compute it, so that both sides agree on every share.
#pragma once

#include "chain/target.h"

namespace tamsel::devnet {

// The target of a share at difficulty d: 0xFFFF * 2^224 / d, in the double
// precision steps Stratum miners use.
Target shareTargetForDifficulty(double difficulty);

// A difficulty whose shares come about `sharesPerBlock` times as often as blocks.
double difficultyForShares(const Target &network, double sharesPerBlock);

} // namespace tamsel::devnet
