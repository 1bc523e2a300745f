// What the close guard needs of the miner: whether it runs, and a way to stop
// it. The shell adapts its miner controller to this face.
#pragma once

#include <QObject>

#include <QCoroTask>

namespace tamsel::app {

class MinerControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // True while an engine mines; a start still in progress is not running.
    virtual bool running() const = 0;

    // Stops the engine, joins its workers and releases the sleep inhibitor.
    virtual QCoro::Task<> stop() = 0;
};

} // namespace tamsel::app
