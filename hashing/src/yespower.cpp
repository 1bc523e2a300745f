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

namespace {

// SHA-256 of the input, then PBKDF2 into B[0, 128); returns in `message` the
// first 32 bytes of B, which the final HMAC signs.
void derive(const std::uint8_t *input, std::size_t length, const YespowerParams &params, std::uint8_t *B,
            std::uint8_t message[kSha256Bytes])
{
    std::uint8_t digest[kSha256Bytes];
    sha256(input, length, digest);
    static const std::uint8_t kNoSalt = 0;
    const std::uint8_t *salt = params.personalization != nullptr ? params.personalization : &kNoSalt;
    pbkdf2Sha256(digest, sizeof digest, salt, params.personalizationLength, kPbkdf2Iterations, B, kPbkdf2Bytes);
    std::memcpy(message, B, kSha256Bytes);
}

// The HMAC keyed with the last 64 bytes of the final block.
void finish(const std::uint8_t *B, std::size_t blockBytes, const std::uint8_t message[kSha256Bytes],
            std::uint8_t out[kHashBytes])
{
    hmacSha256(B + blockBytes - kHmacKeyBytes, kHmacKeyBytes, message, kSha256Bytes, out);
}

// The region's parts for one hash.
struct Parts {
    std::uint8_t *B;
    std::uint8_t *V;
    std::uint8_t *XY;
    std::uint8_t *S;
};

Parts partsOf(const WorkArea *area, const RegionLayout &layout)
{
    std::uint8_t *const region = area->aligned;
    return Parts{region + layout.b, region + layout.v, region + layout.xy, region + layout.s};
}

} // namespace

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

    const Parts m = partsOf(area, layout);
    std::uint8_t message[kSha256Bytes];
    derive(input, length, params, m.B, message);

    const Kernel &k = *engine.kernel;
    k.fillSboxes(m.B, m.S);
    PwxformState state = initialPwxformState(m.S);
    k.smix1(m.B, params.r, params.N, m.V, m.XY, &state);
    k.smix2(m.B, params.r, params.N, smix2Iterations(params.N), m.V, m.XY, &state);

    finish(m.B, kBlockBytesPerR * params.r, message, out);
    return 0;
}

int yespowerHashPair(const Engine &engine, WorkArea *const areas[2], const std::uint8_t *const inputs[2],
                     std::size_t length, const YespowerParams &params, std::uint8_t (*outs)[kHashBytes])
{
    const Kernel &k = *engine.kernel;
    if (k.smix1Pair == nullptr || k.smix2Pair == nullptr) {
        const int first = yespowerHash(engine, areas[0], inputs[0], length, params, outs[0]);
        const int second = yespowerHash(engine, areas[1], inputs[1], length, params, outs[1]);
        return first == 0 && second == 0 ? 0 : -1;
    }
    if (!paramsValid(params)) {
        errno = EINVAL;
        fail(outs[1]);
        return fail(outs[0]);
    }
    const RegionLayout layout = regionLayout(params.N, params.r);
    if (!reserveWorkArea(areas[0], layout.need, engine.pages) || !reserveWorkArea(areas[1], layout.need, engine.pages)) {
        fail(outs[1]);
        return fail(outs[0]);
    }

    Parts m[2];
    PwxformState state[2];
    std::uint8_t message[2][kSha256Bytes];
    for (int h = 0; h < 2; ++h) {
        m[h] = partsOf(areas[h], layout);
        derive(inputs[h], length, params, m[h].B, message[h]);
        k.fillSboxes(m[h].B, m[h].S);
        state[h] = initialPwxformState(m[h].S);
    }
    const HashMemory a{m[0].B, m[0].V, m[0].XY, &state[0]};
    const HashMemory b{m[1].B, m[1].V, m[1].XY, &state[1]};
    k.smix1Pair(a, b, params.r, params.N);
    k.smix2Pair(a, b, params.r, params.N, smix2Iterations(params.N));
    for (int h = 0; h < 2; ++h)
        finish(m[h].B, kBlockBytesPerR * params.r, message[h], outs[h]);
    return 0;
}

} // namespace typ
