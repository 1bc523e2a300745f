// A stand-in for the hashing library that records how it is called.
// Built once with every export and once without typ_hash80.
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define FAKE_EXPORT __declspec(dllexport)
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// The gate the fake self-test reports, so a test can see it passed on unchanged.
constexpr std::int32_t kFakeGate = 3;

struct Calls {
    int mine = 0;
    std::uint8_t header[80] = {};
    std::uint8_t target[32] = {};
    std::uint32_t from = 0;
    std::uint32_t count = 0;
} calls;

} // namespace

extern "C" {

FAKE_EXPORT std::int32_t typ_selftest()
{
    return kFakeGate;
}

#if !defined(FAKE_WITHOUT_HASH80)
FAKE_EXPORT std::int32_t typ_hash80(const std::uint8_t *, std::uint8_t *)
{
    return -1;
}
#endif

// "Finds" the first nonce of every non-empty range after one hash per nonce.
FAKE_EXPORT std::uint32_t typ_mine(const std::uint8_t *header, const std::uint8_t *target, std::uint32_t from,
                                   std::uint32_t count, std::uint64_t *hashes)
{
    ++calls.mine;
    std::memcpy(calls.header, header, sizeof calls.header);
    std::memcpy(calls.target, target, sizeof calls.target);
    calls.from = from;
    calls.count = count;
    if (hashes != nullptr)
        *hashes = count == 0 ? 0 : 1;
    return count == 0 ? 0xFFFFFFFFu : from;
}

FAKE_EXPORT int fake_mine_calls()
{
    return calls.mine;
}

FAKE_EXPORT std::uint32_t fake_last_from()
{
    return calls.from;
}

FAKE_EXPORT std::uint32_t fake_last_count()
{
    return calls.count;
}

FAKE_EXPORT const std::uint8_t *fake_last_header()
{
    return calls.header;
}

FAKE_EXPORT const std::uint8_t *fake_last_target()
{
    return calls.target;
}

} // extern "C"
