// The four readers of the API server's replies, fed any JSON value: each one
// returns a message or refuses it with ApiException or ReplyShapeError.
#include "fuzz_support.h"

#include "api/errors.h"
#include "api/messages.h"

#include <nlohmann/json.hpp>

using namespace tamsel;
using tamsel::fuzz::check;
using tamsel::fuzz::isHexDigits;

namespace {

// Only the two agreed refusals are swallowed. An exception of any other type leaves the fuzz
// target and counts as a crash, which is how a reader that throws something unexpected is found.
template <typename Read>
void readOrRefuse(Read read)
{
    try {
        read();
    } catch (const api::ApiException &) {
    } catch (const api::ReplyShapeError &) {
    }
}

} // namespace

// The same value goes to all four readers, each in its own readOrRefuse call, so a refusal by one
// does not keep the next from running.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto value = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return 0;

    readOrRefuse([&] {
        const auto balance = api::BalanceInfo::fromJson(value);
        check(balance.utxos.size() <= api::kMaxUtxos, "a balance report lists at most kMaxUtxos coins");
        for (const auto &coin : balance.utxos)
            check(coin.valueSat >= 0 && coin.valueSat <= api::kMaxReportedSat, "a coin's value is in range");
        // The sum needs its own check: two coins of kMaxReportedSat each pass the loop above, yet
        // together they come to twice the limit.
        check(balance.confirmedSat() >= 0 && balance.confirmedSat() <= api::kMaxReportedSat,
              "the coins' sum is in range");
        (void)balance.nextUnlockConfirmations();
        (void)balance.inconsistency();
    });
    readOrRefuse([&] {
        const auto work = api::WorkUnit::fromJson(value);
        check(isHexDigits(work.headerHex, 160, /*lowerOnly=*/false), "the work header is 80 bytes of hex");
        check(isHexDigits(work.targetHex, 64, /*lowerOnly=*/false), "the work target is 32 bytes of hex");
        // An odd refresh hint is no ground for refusal; whatever the reply says, the value kept
        // must lie within the two bounds.
        check(work.refreshSec >= api::kMinRefreshSec && work.refreshSec <= api::kMaxRefreshSec,
              "the refresh hint is clamped");
        check(work.coinbaseHex.size() <= api::kMaxCoinbaseHexDigits, "the coinbase is bounded");
        check(work.merkleBranch.size() <= api::kMaxMerkleBranch, "the merkle branch is bounded");
    });
    // The results of the last two readers are dropped, since only how the call ends is tested.
    readOrRefuse([&] { (void)api::SubmitResult::fromJson(value); });
    readOrRefuse([&] { (void)api::broadcastTxidFromJson(value); });
    return 0;
}
