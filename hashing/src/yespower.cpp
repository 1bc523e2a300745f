#include "yespower.h"

#include <cerrno>
#include <cstring>

#include "dispatch.h"
#include "layout.h"
#include "sha256.h"

namespace typ {
namespace {

constexpr std::size_t kPbkdf2Bytes = kBlockBytesPerR; // the optimized form derives only B[0, 128)
constexpr std::size_t kHmacKeyBytes = kSubBlockBytes;
constexpr std::uint8_t kFailureByte = 0xFF;
constexpr std::size_t kPbkdf2Iterations = 1;
// Huge pages measured no faster (the TLB already covers 2.1 MiB) and would
// double the memory of every scan, so regions use normal pages.
constexpr Pages kDefaultPages = Pages::Normal;

int fail(std::uint8_t out[kHashBytes])
{
    std::memset(out, kFailureByte, kHashBytes);
    return -1;
}

} // namespace

Engine defaultEngine()
{
    return Engine{&activeKernel(), kDefaultPages};
}

int yespowerHash(const Engine &engine, WorkArea *area, const std::uint8_t *input, std::size_t length,
                 const YespowerParams &params, std::uint8_t out[kHashBytes])
{
    if (!paramsValid(params)) {
        errno = EINVAL;
        return fail(out);
    }
    const RegionLayout layout = regionLayout(params.N, params.r);
    if (!reserveWorkArea(area, layout.need, engine.pages))
        return fail(out);

    std::uint8_t *const region = area->aligned;
    std::uint8_t *const B = region + layout.b;
    std::uint8_t *const S = region + layout.s;
    const std::size_t blockBytes = kBlockBytesPerR * params.r;

    std::uint8_t digest[kSha256Bytes];
    sha256(input, length, digest);
    static const std::uint8_t kNoSalt = 0;
    const std::uint8_t *salt = params.personalization != nullptr ? params.personalization : &kNoSalt;
    pbkdf2Sha256(digest, sizeof digest, salt, params.personalizationLength, kPbkdf2Iterations, B, kPbkdf2Bytes);
    std::uint8_t message[kSha256Bytes];
    std::memcpy(message, B, sizeof message);

    const Kernel &k = *engine.kernel;
    k.fillSboxes(B, S);
    PwxformState state = initialPwxformState(S);
    k.smix1(B, params.r, params.N, region + layout.v, region + layout.xy, &state);
    k.smix2(B, params.r, params.N, smix2Iterations(params.N), region + layout.v, region + layout.xy, &state);

    hmacSha256(B + blockBytes - kHmacKeyBytes, kHmacKeyBytes, message, sizeof message, out);
    return 0;
}

} // namespace typ
