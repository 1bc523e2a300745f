// A stand-in hashing library for tests of the worker start-up: it exports the
// three functions, but its self-test takes as long and ends as the build asks,
// and it never finds a nonce.
#include <chrono>
#include <cstdint>
#include <thread>

#ifdef _WIN32
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

FAKE_EXPORT int32_t typ_selftest(void)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(FAKE_SELFTEST_DELAY_MS));
    return FAKE_SELFTEST_GATE;
}

FAKE_EXPORT int32_t typ_hash80(const uint8_t *, uint8_t *)
{
    return -1;
}

FAKE_EXPORT uint32_t typ_mine(const uint8_t *, const uint8_t *, uint32_t, uint32_t count, uint64_t *hashes)
{
    if (hashes)
        *hashes = count;
    return 0xFFFFFFFFu;
}
