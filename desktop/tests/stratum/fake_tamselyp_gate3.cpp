// A hashing library whose self-test fails at gate 3, for the workers' start-up tests.
#include <cstdint>

#if defined(_WIN32)
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

FAKE_EXPORT std::int32_t typ_selftest()
{
    return 3;
}

FAKE_EXPORT std::int32_t typ_hash80(const std::uint8_t *, std::uint8_t *)
{
    return -1;
}

FAKE_EXPORT std::uint32_t typ_mine(const std::uint8_t *, const std::uint8_t *, std::uint32_t, std::uint32_t,
                                   std::uint64_t *hashes)
{
    if (hashes)
        *hashes = 0;
    return 0xFFFFFFFFu;
}
