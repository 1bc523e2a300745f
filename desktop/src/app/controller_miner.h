// The miner controller as the shell and its close guard see it. Keeps the
// preferences and the block history the controller works on alive until it
// has stopped, then deletes itself.
#pragma once

#include "app/miner_control.h"
#include "mining/block_history.h"
#include "mining/controller.h"
#include "store/prefs.h"

#include <memory>

namespace tamsel::app {

class ControllerMiner : public MinerControl {
    Q_OBJECT
public:
    // keepAlive: whatever owns `prefs`; history: the shell's block history.
    ControllerMiner(const std::string &address, std::shared_ptr<void> keepAlive, store::Prefs &prefs,
                    std::shared_ptr<mining::BlockHistory> history);
    ~ControllerMiner() override;

    mining::MinerController *controller() override { return _controller.get(); }

    bool running() const override { return _controller->running(); }
    QCoro::Task<> stop() override;
    QCoro::Task<> load() override;
    void disposeAsync() override;

private:
    QCoro::Task<> _disposeAsync();

    std::shared_ptr<void> _keepAlive;
    std::shared_ptr<mining::BlockHistory> _history;
    std::unique_ptr<mining::MinerController> _controller;
};

} // namespace tamsel::app
