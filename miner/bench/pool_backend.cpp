/*
 * Runs a Stratum test server inside the benchmark process and offers it as the pool to mine on.
 * The constructor sets the job and the share difficulty before poolUrl() can hand out the
 * endpoint, so the first connection already finds both in place.
 */
#include "backends.h"

#include "mining/work_check.h"
#include "stratum_test_server.h"

namespace tamsel::bench {

namespace {

// A share target no hash meets: the workers never stop to submit.
constexpr double kUnreachableDifficulty = 1e15;
constexpr std::int64_t kReward = 5'000'000'000;
const Bytes kCommitment{0x6a, 0x24, 0xaa, 0x21, 0xa9, 0xed};

class PoolBackend : public Backend {
public:
    PoolBackend()
    {
        _pool.listen();
        _pool.difficultyOnAuthorize = kUnreachableDifficulty;
        testing::PoolJob job;
        // While this constructor runs, the virtual address() resolves to this class's version,
        // which uses no member.
        job.coinbase = testing::coinbaseHalves(
            100, {testing::TestOutput{kReward, *mining::scriptForAddress(address())}, {0, kCommitment}},
            4 + _pool.extranonce2Size);
        _pool.jobOnAuthorize = job;
    }

    std::string address() const override { return testing::testAddress(7); }
    mining::MiningTarget target() const override { return mining::MiningTarget::pool; }
    std::string poolUrl() const override { return _pool.endpoint().label(); }

private:
    testing::StratumTestServer _pool;
};

} // namespace

std::unique_ptr<Backend> makePoolBackend()
{
    return std::make_unique<PoolBackend>();
}

} // namespace tamsel::bench
