// Everything a pool engine published, in order, for tests to read back.
#pragma once

#include "mining/engine_types.h"
#include "mining/stratum/engine.h"

#include <QObject>

#include <vector>

namespace tamsel::testing {

// Appends a copy of what each stats and blocks signal carries, from construction on; signals
// emitted before that are missed.
struct Published : QObject {
    std::vector<mining::MiningStats> stats;
    std::vector<mining::FoundBlock> blocks;

    explicit Published(stratum::StratumEngine &engine)
    {
        connect(&engine, &stratum::StratumEngine::stats, this,
                [this](const mining::MiningStats &s) { stats.push_back(s); });
        connect(&engine, &stratum::StratumEngine::blocks, this,
                [this](const mining::FoundBlock &b) { blocks.push_back(b); });
    }
    // Before the first publication this is a default MiningStats, because back() on an empty
    // vector is undefined.
    mining::MiningStats last() const { return stats.empty() ? mining::MiningStats{} : stats.back(); }
    std::int64_t accepted() const { return stats.empty() ? 0 : last().accepted; }
};

} // namespace tamsel::testing
