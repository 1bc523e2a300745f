// One background thread that searches nonces for the devnet's own blocks, so
// that the event thread never waits for a hash.
#pragma once

#include "chain/pow_hasher.h"

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tamsel::devnet {

class SolverThread : public QObject {
    Q_OBJECT

public:
    explicit SolverThread(std::shared_ptr<const PowHasher> hasher, QObject *parent = nullptr);
    ~SolverThread() override;

    // Replaces any search in progress; `solved` reports the result with this ticket.
    void solve(std::uint64_t ticket, const HeaderBytes &header, const Target &target);
    void cancel();

signals:
    // The header with a nonce that meets the target, or none when the whole
    // nonce range has none.
    void solved(std::uint64_t ticket, std::optional<tamsel::devnet::HeaderBytes> header);

private:
    struct Job {
        std::uint64_t ticket = 0;
        HeaderBytes header{};
        Target target{};
    };

    void run();
    bool stillWanted(std::uint64_t ticket);

    std::shared_ptr<const PowHasher> _hasher;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::optional<Job> _job;
    std::uint64_t _current = 0; // ticket of the job being searched, 0 for none
    bool _quit = false;
    std::thread _thread;
};

} // namespace tamsel::devnet
