// The devnet mines blocks of its own: on request (the control endpoint) and
// when the chain has been quiet for a while, so that mined coins mature even
// when nobody else mines. Its blocks carry the waiting transactions too.
#pragma once

#include "node/node.h"
#include "node/solver_thread.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

namespace tamsel::devnet {

class BlockProducer : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(const std::vector<Hash256> &blocks)>;

    BlockProducer(Node &node, Bytes sinkScript, QObject *parent = nullptr);

    // Mines `count` blocks paying `payoutScript`, one after another, after any
    // request already waiting; `done` gets their ids.
    void mine(int count, Bytes payoutScript, Done done);
    // Mine one block to the sink after this long without a new block; 0 turns it off.
    void setIdleInterval(std::chrono::seconds interval);

    bool busy() const { return !_requests.empty(); }

private:
    struct Request {
        int remaining = 0;
        Bytes payoutScript;
        Done done;
        std::vector<Hash256> mined;
    };

    void startNext();
    void onSolved(std::uint64_t ticket, std::optional<HeaderBytes> header);
    void onTipChanged();
    void onIdle();

    Node &_node;
    SolverThread _solver;
    Bytes _sinkScript;
    std::deque<Request> _requests;
    std::optional<Block> _candidate;   // the block being solved
    std::uint64_t _ticket = 0;
    std::uint64_t _extranonce = 0;
    bool _connecting = false;          // our own block is being connected
    QTimer _idleTimer;
};

} // namespace tamsel::devnet
