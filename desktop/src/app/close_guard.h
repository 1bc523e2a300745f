// Answers the runner's close request: at once while nothing is mining, and
// only after asking the user and stopping the miner while it mines.
#pragma once

#include "app/miner_control.h"
#include "app/window_channel.h"

#include <QPointer>

#include <functional>

namespace tamsel::app {

class CloseGuard {
public:
    // Yields true when the user agrees to quit (or can no longer be asked).
    using QuitConfirmation = std::function<QCoro::Task<bool>()>;

    CloseGuard(MinerControl *miner, QuitConfirmation confirmQuit);

    // The answer before any shell exists: every close request may close at once.
    static void installDefault(WindowChannel &channel);

    // Makes this guard the channel's handler, replacing the one before.
    void install(WindowChannel &channel) const;

    // The answer to "shouldClose".
    QCoro::Task<bool> shouldClose() const;

private:
    QPointer<MinerControl> _miner;
    QuitConfirmation _confirmQuit;
};

} // namespace tamsel::app
