// StratumJob::fromNotify on any JSON value: a job with every field in its
// fixed size and in lower-case hex, or StratumFormatError.
#include "fuzz_support.h"

#include "mining/stratum/wire.h"

#include <nlohmann/json.hpp>

using namespace tamsel;
using tamsel::fuzz::check;

namespace {

bool isLowerHex(const std::string &text, std::size_t digits)
{
    return fuzz::isHexDigits(text, digits, /*lowerOnly=*/true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto params = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (params.is_discarded())
        return 0;
    stratum::StratumJob job;
    try {
        job = stratum::StratumJob::fromNotify(params);
    } catch (const stratum::StratumFormatError &) {
        return 0;
    }
    check(isLowerHex(job.prevHashHex, 64), "prevhash is 32 bytes of lower-case hex");
    check(isLowerHex(job.versionHex, 8) && isLowerHex(job.nbitsHex, 8) && isLowerHex(job.ntimeHex, 8),
          "version, nbits and ntime are 4 bytes of lower-case hex");
    for (const auto &step : job.merkleBranch)
        check(step.size() == 32, "every merkle step is 32 bytes");

    // Everything the engine does with a job it has read must work.
    const Bytes coinbase = stratum::buildCoinbase(job, Bytes{0xf8, 0, 0, 1}, Bytes{0, 0, 0, 0});
    check(coinbase.size() == job.coinb1.size() + 8 + job.coinb2.size(), "the coinbase is the four parts");
    const Bytes header = stratum::buildHeader(job, stratum::merkleRoot(coinbase, job.merkleBranch));
    check(header.size() == stratum::kHeaderSize, "the header is 80 bytes");
    check(stratum::targetToBe32(stratum::targetFromNbits(job.nbits())).size() == stratum::kTargetSize,
          "the network target is 32 bytes");
    (void)stratum::submitParams("worker", job, 0, Bytes{0, 0, 0, 0});
    return 0;
}
