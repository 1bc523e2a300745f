/*
 * Runs one worker thread that takes the latest job, scans its nonces in batches and posts the
 * result back to the event thread. The mutex guards _job, _current and _quit; hashing happens
 * outside it, so solve and cancel do not wait for a batch. Between batches the worker compares its
 * ticket with _current and drops the job when they differ. Tickets must be nonzero and not reused,
 * since 0 means no job.
 */
#include "node/solver_thread.h"

#include "mining/thread_handoff.h"

#include <QMetaObject>

namespace tamsel::devnet {

namespace {

// Nonces per library call: short enough that a new job is taken up quickly.
constexpr std::uint32_t kScanBatch = 256;
constexpr std::uint32_t kLastNonce = 0xFFFFFFFE;

} // namespace

SolverThread::SolverThread(std::shared_ptr<const PowHasher> hasher, QObject *parent)
    : QObject(parent), _hasher(std::move(hasher))
{
    qRegisterMetaType<std::optional<HeaderBytes>>();
    // Started last, when all the members that run uses are ready.
    _thread = std::thread([this] { run(); });
}

SolverThread::~SolverThread()
{
    {
        std::lock_guard lock(_mutex);
        _quit = true;
        _job.reset();
        _current = 0;
    }
    _wake.notify_all();
    // The batch in progress finishes first; after that no thread uses the members about to be
    // destroyed.
    _thread.join();
}

void SolverThread::solve(std::uint64_t ticket, const HeaderBytes &header, const Target &target)
{
    {
        std::lock_guard lock(_mutex);
        _job = Job{ticket, header, target};
        _current = ticket;
    }
    _wake.notify_all();
}

void SolverThread::cancel()
{
    std::lock_guard lock(_mutex);
    _job.reset();
    _current = 0;
}

bool SolverThread::stillWanted(std::uint64_t ticket)
{
    std::lock_guard lock(_mutex);
    return !_quit && _current == ticket;
}

void SolverThread::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _quit || _job.has_value(); });
            if (_quit)
                return;
            job = *_job;
            _job.reset();
        }
        std::optional<HeaderBytes> found;
        // 64 bits wide, so that stepping past the last nonce ends the loop instead of wrapping to
        // 0.
        std::uint64_t from = 0;
        bool abandoned = false;
        while (from <= kLastNonce) {
            if (!stillWanted(job.ticket)) {
                abandoned = true;
                break;
            }
            // The final batch is shorter: from 0xFFFFFF00 to 0xFFFFFFFE leaves 255 nonces, not
            // 256.
            const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(kScanBatch, kLastNonce - from + 1));
            const auto scan = _hasher->scan(job.header, job.target, static_cast<std::uint32_t>(from), count);
            if (scan.nonce) {
                found = job.header;
                BlockHeader header = BlockHeader::parse(*found);
                header.nonce = *scan.nonce;
                found = header.serialize();
                break;
            }
            from += count;
        }
        // An abandoned job reports nothing. A result already queued can still arrive after cancel
        // or a newer solve, so receivers have to compare the ticket.
        if (abandoned)
            continue;
        // Queued on the event thread; dropped there if this object is gone.
        QMetaObject::invokeMethod(
            this, mining::handOff([this, ticket = job.ticket, found] { emit solved(ticket, found); }),
            Qt::QueuedConnection);
    }
}

} // namespace tamsel::devnet
