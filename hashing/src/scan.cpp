#include "scan.h"

#include <cstring>

namespace typ {
namespace {

// Scoped ownership of a work area.
class ScopedWorkArea {
public:
    ScopedWorkArea() { initWorkArea(&_area); }
    ~ScopedWorkArea() { releaseWorkArea(&_area); }
    ScopedWorkArea(const ScopedWorkArea &) = delete;
    ScopedWorkArea &operator=(const ScopedWorkArea &) = delete;
    WorkArea *get() { return &_area; }

private:
    WorkArea _area;
};

inline void putNonce(std::uint8_t *header, std::uint32_t nonce)
{
    header[kNonceOffset] = std::uint8_t(nonce);
    header[kNonceOffset + 1] = std::uint8_t(nonce >> 8);
    header[kNonceOffset + 2] = std::uint8_t(nonce >> 16);
    header[kNonceOffset + 3] = std::uint8_t(nonce >> 24);
}

// The self-test input is 0x00, 0x01, ..., 0x4F; its nonce field reads 0x4F4E4D4C.
constexpr std::uint32_t kTestNonce = 0x4F4E4D4Cu;
constexpr std::uint32_t kTestScanStart = 0x4F4E4D4Au;
constexpr std::uint32_t kTestScanCount = 5;

enum Gate : int {
    kPass = 0,
    kFirstHashFailed = 1,
    kKnownAnswerDiffers = 2,
    kSecondHashFailed = 3,
    kHashesDisagree = 4,
    kEqualTargetRefused = 5,
    kLowerTargetAccepted = 6,
    kScanLengthWrong = 7,
};

} // namespace

bool meetsTarget(const std::uint8_t hash[kHashBytes], const std::uint8_t target[kTargetBytes])
{
    for (std::size_t i = 0; i < kTargetBytes; ++i) {
        const std::uint8_t h = hash[kHashBytes - 1 - i];
        if (h != target[i])
            return h < target[i];
    }
    return true;
}

int hashHeader(const Engine &engine, const std::uint8_t header[kHeaderBytes], std::uint8_t out[kHashBytes])
{
    ScopedWorkArea area;
    std::uint8_t hash[kHashBytes];
    if (yespowerHash(engine, area.get(), header, kHeaderBytes, kCoinParams, hash) != 0)
        return -1;
    std::memcpy(out, hash, kHashBytes);
    return 0;
}

std::uint32_t scanNonces(const Engine &engine, const std::uint8_t header[kHeaderBytes],
                         const std::uint8_t target[kTargetBytes], std::uint32_t from, std::uint32_t count,
                         std::uint64_t *hashes)
{
    if (hashes != nullptr)
        *hashes = 0;
    ScopedWorkArea area;
    std::uint8_t work[kHeaderBytes];
    std::memcpy(work, header, kHeaderBytes);

    std::uint32_t result = kNoNonce;
    std::uint64_t done = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t nonce = from + i;
        putNonce(work, nonce);
        std::uint8_t hash[kHashBytes];
        if (yespowerHash(engine, area.get(), work, kHeaderBytes, kCoinParams, hash) != 0)
            break;
        ++done;
        if (meetsTarget(hash, target)) {
            result = nonce;
            break;
        }
    }
    if (hashes != nullptr)
        *hashes = done;
    return result;
}

int runSelftest(const Engine &engine, const std::uint8_t expected[kHashBytes])
{
    std::uint8_t input[kHeaderBytes];
    for (std::size_t i = 0; i < kHeaderBytes; ++i)
        input[i] = std::uint8_t(i);

    std::uint8_t first[kHashBytes];
    if (hashHeader(engine, input, first) != 0)
        return kFirstHashFailed;
    if (std::memcmp(first, expected, kHashBytes) != 0)
        return kKnownAnswerDiffers;
    std::uint8_t second[kHashBytes];
    if (hashHeader(engine, input, second) != 0)
        return kSecondHashFailed;
    if (std::memcmp(first, second, kHashBytes) != 0)
        return kHashesDisagree;

    std::uint8_t target[kTargetBytes];
    for (std::size_t i = 0; i < kTargetBytes; ++i)
        target[i] = expected[kHashBytes - 1 - i];
    std::uint64_t done = 0;
    if (scanNonces(engine, input, target, kTestNonce, 1, &done) != kTestNonce || done != 1)
        return kEqualTargetRefused;
    target[kTargetBytes - 1] -= 1;
    if (scanNonces(engine, input, target, kTestNonce, 1, &done) != kNoNonce || done != 1)
        return kLowerTargetAccepted;
    const std::uint8_t zeroTarget[kTargetBytes] = {};
    if (scanNonces(engine, input, zeroTarget, kTestScanStart, kTestScanCount, &done) != kNoNonce
        || done != kTestScanCount)
        return kScanLengthWrong;
    return kPass;
}

} // namespace typ
