// decodeBlockHistory on any stored text: every record kept has a height above
// zero and a txid, and the list survives being stored and read again.
#include "fuzz_support.h"

#include "mining/block_history.h"

#include <string>

using namespace tamsel;
using tamsel::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto records = mining::decodeBlockHistory(std::string(fuzz::asText(data, size)));
    for (const auto &record : records)
        check(record.height > 0 && !record.txid.empty(), "a kept record has a height and a txid");
    check(mining::decodeBlockHistory(mining::encodeBlockHistory(records)) == records,
          "the list reads back as it was stored");

    auto sorted = records;
    mining::sortNewestFirst(sorted);
    for (std::size_t i = 1; i < sorted.size(); ++i)
        check(!mining::newerFirst(sorted[i], sorted[i - 1]), "the sorted list is newest first");
    return 0;
}
