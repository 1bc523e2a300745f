/*
 * Works through a queue of mining requests one block at a time: startNext() builds a candidate and
 * hands it to the solver, onSolved() connects the result and starts the next. A changed tip or
 * mempool replaces the candidate under a new ticket.
 */
#include "node/block_producer.h"

#include <QTextStream>

namespace tamsel::devnet {

BlockProducer::BlockProducer(Node &node, Bytes sinkScript, QObject *parent)
    : QObject(parent), _node(node), _solver(node.chain().hasherHandle()), _sinkScript(std::move(sinkScript))
{
    _idleTimer.setSingleShot(true);
    connect(&_idleTimer, &QTimer::timeout, this, &BlockProducer::onIdle);
    connect(&_solver, &SolverThread::solved, this, &BlockProducer::onSolved);
    connect(&_node, &Node::tipChanged, this, &BlockProducer::onTipChanged);
    connect(&_node, &Node::mempoolChanged, this, [this] {
        // A new transaction belongs in the block being mined.
        if (_candidate)
            startNext();
    });
}

void BlockProducer::mine(int count, Bytes payoutScript, Done done)
{
    if (count <= 0) {
        done({});
        return;
    }
    _requests.push_back(Request{count, std::move(payoutScript), std::move(done), {}});
    if (!_candidate)
        startNext();
}

void BlockProducer::setIdleInterval(std::chrono::seconds interval)
{
    _idleTimer.stop();
    _idleTimer.setInterval(interval);
    // A timer with interval 0 would fire on each pass of the event loop, so 0 must leave it
    // stopped.
    if (interval.count() > 0)
        _idleTimer.start();
}

void BlockProducer::startNext()
{
    _candidate.reset();
    if (_requests.empty()) {
        _solver.cancel();
        return;
    }
    const BlockTemplate tpl = _node.makeTemplate(_requests.front().payoutScript);
    ByteWriter extranonce;
    extranonce.le64(++_extranonce);
    _candidate = tpl.block(extranonce.data());
    _solver.solve(++_ticket, _candidate->header.serialize(), _node.chain().target());
}

void BlockProducer::onSolved(std::uint64_t ticket, std::optional<HeaderBytes> header)
{
    // Answers for replaced candidates can still arrive: once ticket 8 is out, a late result for 7
    // is ignored.
    if (ticket != _ticket || !_candidate)
        return;
    if (!header) {
        startNext(); // no nonce fits this header: a new extranonce gives a new one
        return;
    }
    Block block = *_candidate;
    block.header = BlockHeader::parse(*header);
    // Cleared before the block is connected, so a mempool change raised meanwhile does not start a
    // solve that startNext() below would replace.
    _candidate.reset();
    try {
        _connecting = true;
        _node.acceptBlock(block, Node::Source::devnet);
        _connecting = false;
    } catch (const BlockRejected &e) {
        _connecting = false;
        QTextStream(stderr) << "tamsel-devnet: its own block was refused: " << e.what() << "\n";
        startNext();
        return;
    }
    Request &request = _requests.front();
    request.mined.push_back(block.header.hash());
    if (--request.remaining == 0) {
        // Taken off the queue before done() runs, because the callback may call mine() or busy().
        Request finished = std::move(request);
        _requests.pop_front();
        finished.done(finished.mined);
    }
    startNext();
}

void BlockProducer::onTipChanged()
{
    // Any new tip restarts the countdown, the devnet's own blocks included.
    if (_idleTimer.interval() > 0)
        _idleTimer.start();
    // Someone else's block makes the one being solved stale.
    if (!_connecting && _candidate)
        startNext();
}

void BlockProducer::onIdle()
{
    if (_requests.empty())
        mine(1, _sinkScript, [](const std::vector<Hash256> &) {});
    else
        _idleTimer.start();
}

} // namespace tamsel::devnet
