#include "app/controller_miner.h"

#include <exception>

namespace tamsel::app {

ControllerMiner::ControllerMiner(const std::string &address, std::shared_ptr<void> keepAlive, store::Prefs &prefs,
                                 std::shared_ptr<mining::BlockHistory> history)
    : _keepAlive(std::move(keepAlive)),
      _history(std::move(history)),
      _controller(std::make_unique<mining::MinerController>(address, *_history, prefs))
{
    connect(&_controller->foundBlockCounter(), &mining::FoundBlockCounter::changed, this,
            &MinerControl::foundBlocksChanged);
}

ControllerMiner::~ControllerMiner() = default;

QCoro::Task<> ControllerMiner::stop()
{
    co_await _controller->stop();
}

QCoro::Task<> ControllerMiner::load()
{
    co_await _controller->load();
}

void ControllerMiner::disposeAsync()
{
    _disposeAsync();
}

QCoro::Task<> ControllerMiner::_disposeAsync()
{
    // The shell has let go of this object; it lives until the engine is down.
    try {
        co_await _controller->stop();
    } catch (const std::exception &) {
        // Ending either way: the engine has been let go.
    }
    _controller->dispose();
    deleteLater();
}

} // namespace tamsel::app
