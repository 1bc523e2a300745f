// The miner of a build without mining control: never runs, so closing the
// window is never held up.
#pragma once

#include "app/miner_control.h"

namespace tamsel::app {

class IdleMiner : public MinerControl {
    Q_OBJECT
public:
    using MinerControl::MinerControl;

    bool running() const override { return false; }
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<> load() override { co_return; }
    void disposeAsync() override { deleteLater(); }
};

} // namespace tamsel::app
