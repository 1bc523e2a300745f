// What the shell and its close guard need of the miner: whether it runs, a
// way to stop it, and word of found blocks. The shell adapts its miner
// controller to this face.
#pragma once

#include <QObject>

#include <QCoroTask>

namespace tamsel::mining {
class MinerController;
}

namespace tamsel::app {

class MinerControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // True while an engine mines; a start still in progress is not running.
    virtual bool running() const = 0;

    // Stops the engine, joins its workers and releases the sleep inhibitor.
    virtual QCoro::Task<> stop() = 0;

    // Reads the saved CPU share; called once when the shell opens.
    virtual QCoro::Task<> load() = 0;

    // Stops the engine without being waited for, lets go of observers, and
    // deletes this object once the engine has stopped.
    virtual void disposeAsync() = 0;

    // The controller the Mine page draws from; none in a build without mining.
    virtual mining::MinerController *controller() { return nullptr; }

signals:
    // The count of blocks found since the miner was made went up.
    void foundBlocksChanged();
};

} // namespace tamsel::app
