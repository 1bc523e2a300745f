// The library's three exports.
#include "tamselyp.h"

#include "scan.h"

namespace {

// yespower 1.0 of the bytes 0x00, 0x01, ..., 0x4F with the coin's parameters.
constexpr std::uint8_t kKnownAnswer[typ::kHashBytes] = {
#if defined(TYP_TEST_CORRUPT_KNOWN_ANSWER)
    // A test-only build that must fail its self-test at the known answer.
    0xae,
#else
    0xad,
#endif
    0xd7, 0x86, 0xb1, 0x6d, 0x39, 0xae, 0x45, 0xfb, 0x5a, 0x82, 0xf5, 0x86, 0xa4, 0x52, 0xc7,
    0x63, 0xcc, 0x89, 0x92, 0xf8, 0x2a, 0x16, 0xc7, 0xc2, 0xfb, 0x98, 0x00, 0x6b, 0xfd, 0xbd, 0x62,
};

} // namespace

extern "C" {

TYP_EXPORT int32_t typ_hash80(const uint8_t *header, uint8_t *out)
{
    return typ::hashHeader(typ::defaultEngine(), header, out);
}

TYP_EXPORT uint32_t typ_mine(const uint8_t *header, const uint8_t *target, uint32_t from, uint32_t count,
                             uint64_t *hashes)
{
    return typ::scanNonces(typ::defaultEngine(), header, target, from, count, hashes);
}

TYP_EXPORT int32_t typ_selftest(void)
{
    return typ::runSelftest(typ::defaultEngine(), kKnownAnswer);
}

} // extern "C"
