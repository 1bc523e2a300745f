// The 128-bit vector path, compiled once per instruction set (SSE2, AVX,
// AVX-512VL) by the kernel_*.cpp files that include it; each copy lives in its
// own unnamed namespace.
//
// A 64-byte sub-block sits in four registers in working order, which is the
// diagonal layout of vector Salsa20 and at the same time the four pwxform
// lanes, so the two share registers without any data movement.

#include <immintrin.h>

#include <cstring>

#include "kernels.h"

namespace typ {
namespace {

#define TYP_INLINE inline __attribute__((always_inline))

using Vec = __m128i;

constexpr std::size_t kVecsPerSubBlock = 4;
constexpr std::size_t kVecsPerBlockR = kBlockBytesPerR / sizeof(Vec);
constexpr std::size_t kLineBytes = 64;
// Both S-box byte offsets at once: the low half indexes S0, the high half S1.
constexpr std::uint64_t kPairMask = (std::uint64_t(kSboxMask) << 32) | kSboxMask;

TYP_INLINE Vec load(const Vec *p) { return _mm_load_si128(p); }
TYP_INLINE void store(Vec *p, Vec v) { _mm_store_si128(p, v); }
TYP_INLINE Vec load(const std::uint8_t *p) { return _mm_load_si128(reinterpret_cast<const Vec *>(p)); }
TYP_INLINE void store(std::uint8_t *p, Vec v) { _mm_store_si128(reinterpret_cast<Vec *>(p), v); }

struct SubBlock {
    Vec a, b, c, d;
};

TYP_INLINE SubBlock loadSub(const Vec *p) { return {load(p), load(p + 1), load(p + 2), load(p + 3)}; }

TYP_INLINE void storeSub(Vec *p, const SubBlock &s)
{
    store(p, s.a);
    store(p + 1, s.b);
    store(p + 2, s.c);
    store(p + 3, s.d);
}

TYP_INLINE void xorInto(SubBlock &s, const SubBlock &t)
{
    s.a = _mm_xor_si128(s.a, t.a);
    s.b = _mm_xor_si128(s.b, t.b);
    s.c = _mm_xor_si128(s.c, t.c);
    s.d = _mm_xor_si128(s.d, t.d);
}

#if defined(__AVX512VL__)
#define TYP_XOR_ROTL(dst, t, n) dst = _mm_xor_si128(dst, _mm_rol_epi32((t), (n)))
#else
#define TYP_XOR_ROTL(dst, t, n)                                      \
    do {                                                             \
        const Vec t_ = (t);                                          \
        dst = _mm_xor_si128(dst, _mm_slli_epi32(t_, (n)));           \
        dst = _mm_xor_si128(dst, _mm_srli_epi32(t_, 32 - (n)));      \
    } while (0)
#endif

// Salsa20 with one double round, in the diagonal layout.
TYP_INLINE void salsa20_2(SubBlock &s)
{
    const SubBlock in = s;
    TYP_XOR_ROTL(s.b, _mm_add_epi32(s.a, s.d), 7);
    TYP_XOR_ROTL(s.c, _mm_add_epi32(s.b, s.a), 9);
    TYP_XOR_ROTL(s.d, _mm_add_epi32(s.c, s.b), 13);
    TYP_XOR_ROTL(s.a, _mm_add_epi32(s.d, s.c), 18);
    s.b = _mm_shuffle_epi32(s.b, 0x93);
    s.c = _mm_shuffle_epi32(s.c, 0x4E);
    s.d = _mm_shuffle_epi32(s.d, 0x39);
    TYP_XOR_ROTL(s.d, _mm_add_epi32(s.a, s.b), 7);
    TYP_XOR_ROTL(s.c, _mm_add_epi32(s.d, s.a), 9);
    TYP_XOR_ROTL(s.b, _mm_add_epi32(s.c, s.d), 13);
    TYP_XOR_ROTL(s.a, _mm_add_epi32(s.b, s.c), 18);
    s.b = _mm_shuffle_epi32(s.b, 0x39);
    s.c = _mm_shuffle_epi32(s.c, 0x4E);
    s.d = _mm_shuffle_epi32(s.d, 0x93);
    s.a = _mm_add_epi32(s.a, in.a);
    s.b = _mm_add_epi32(s.b, in.b);
    s.c = _mm_add_epi32(s.c, in.c);
    s.d = _mm_add_epi32(s.d, in.d);
}

// One pwxform lane: hi·lo of each 64-bit word, plus the S0 entry, xor the S1
// entry; both entries are picked by the lane's first word before the update,
// its low half masked into S0 and its high half into S1 with one 64-bit AND.
#if defined(__AVX__)
// Written out in the legacy SSE encoding: a VEX instruction with an indexed
// memory operand is split into two micro-ops on Intel cores, which costs more
// than the three-operand form saves. The memory clobber keeps the lookups
// after the write-backs of earlier lanes.
#define TYP_PWX_LANE(x)                                                          \
    do {                                                                         \
        std::uint64_t pair_;                                                     \
        std::uint64_t low_;                                                      \
        Vec product_;                                                            \
        __asm__("movq %[v], %[pair]\n\t"                                         \
                "pshufd $0xB1, %[v], %[prod]\n\t"                                \
                "and %[mask], %[pair]\n\t"                                       \
                "pmuludq %[v], %[prod]\n\t"                                      \
                "mov %k[pair], %k[low]\n\t"                                      \
                "shr $32, %[pair]\n\t"                                           \
                "paddq (%[box0],%[low]), %[prod]\n\t"                            \
                "pxor (%[box1],%[pair]), %[prod]"                                \
                : [prod] "=&x"(product_), [pair] "=&r"(pair_), [low] "=&r"(low_) \
                : [v] "x"(x), [mask] "r"(pairMask), [box0] "r"(s0), [box1] "r"(s1) \
                : "memory");                                                     \
        x = product_;                                                            \
    } while (0)
#else
#define TYP_PWX_LANE(x)                                                              \
    do {                                                                             \
        const std::uint64_t pair_ = std::uint64_t(_mm_cvtsi128_si64(x)) & pairMask; \
        const Vec add_ = load(s0 + std::uint32_t(pair_));                            \
        const Vec xor_ = load(s1 + (pair_ >> 32));                                   \
        x = _mm_mul_epu32(_mm_shuffle_epi32(x, 0xB1), x);                            \
        x = _mm_add_epi64(x, add_);                                                  \
        x = _mm_xor_si128(x, xor_);                                                  \
    } while (0)
#endif

// The pair mask in a register the compiler cannot see into: knowing the
// constant, it would split the one 64-bit AND into two 32-bit ones.
TYP_INLINE std::uint64_t opaquePairMask()
{
    std::uint64_t mask = kPairMask;
    __asm__("" : "+r"(mask));
    return mask;
}

// Three rounds over the four lanes, writing lanes back to S0/S1 at w as they
// are computed (later lanes may read them), then rotating the S-box roles.
TYP_INLINE void pwxform(SubBlock &x, PwxformState &p, std::uint64_t pairMask)
{
    std::uint8_t *const s0 = p.s0;
    std::uint8_t *const s1 = p.s1;
    std::size_t w = p.w;

    TYP_PWX_LANE(x.a);
    store(s0 + w, x.a);
    TYP_PWX_LANE(x.b);
    store(s1 + w, x.b);
    w += kSboxEntryBytes;
    TYP_PWX_LANE(x.c);
    store(s0 + w, x.c);
    TYP_PWX_LANE(x.d);
    store(s1 + w, x.d);
    w += kSboxEntryBytes;

    for (int round = 1; round < 3; ++round) {
        TYP_PWX_LANE(x.a);
        store(s0 + w, x.a);
        TYP_PWX_LANE(x.b);
        store(s1 + w, x.b);
        w += kSboxEntryBytes;
        TYP_PWX_LANE(x.c);
        TYP_PWX_LANE(x.d);
    }

    p.s0 = p.s2;
    p.s1 = s0;
    p.s2 = s1;
    p.w = w & kSboxMask;
}

// How BlockMix-pwxform takes its input X: as it is, xored with a scratchpad
// block, or xored with it and the sum written back into that block (SMix2).
enum class Input { Plain, XorV, XorWriteV };

// BlockMix-pwxform over q sub-blocks from x into out (out may be x); returns
// Integerify of the result.
template <Input mode>
TYP_INLINE std::uint32_t blockmixPwxform(const Vec *x, Vec *v, Vec *out, std::size_t q, PwxformState &p,
                                       std::uint64_t pairMask)
{
    const std::size_t last = kVecsPerSubBlock * (q - 1);
    SubBlock t = loadSub(x + last);
    if constexpr (mode != Input::Plain)
        xorInto(t, loadSub(v + last));

    for (std::size_t i = 0; i < q; ++i) {
        const std::size_t at = kVecsPerSubBlock * i;
        SubBlock in = loadSub(x + at);
        if constexpr (mode != Input::Plain)
            xorInto(in, loadSub(v + at));
        if constexpr (mode == Input::XorWriteV)
            storeSub(v + at, in);
        xorInto(t, in);
        pwxform(t, p, pairMask);
        if (i + 1 < q)
            storeSub(out + at, t);
    }
    salsa20_2(t);
    storeSub(out + last, t);
    return std::uint32_t(_mm_cvtsi128_si32(t.a));
}

TYP_INLINE void prefetchBlock(const Vec *block, std::size_t bytes)
{
    const char *p = reinterpret_cast<const char *>(block);
    for (std::size_t off = 0; off < bytes; off += kLineBytes)
        _mm_prefetch(p + off, _MM_HINT_T0);
}

// Canonical little-endian bytes to working order and back; only at the edges.
// Word by word on purpose: a block-sized memcpy may be widened to 512-bit
// moves in the AVX-512 build, which lowers the core's clock for all that follows.
TYP_INLINE std::uint32_t loadWord(const std::uint8_t *p)
{
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

void loadCanonical(Vec *dst, const std::uint8_t *src, std::size_t subBlocks)
{
    for (std::size_t b = 0; b < subBlocks; ++b, src += kSubBlockBytes, dst += kVecsPerSubBlock) {
        for (std::size_t r = 0; r < kVecsPerSubBlock; ++r) {
            // Register r holds working slots 4r..4r+3, canonical words 5·p mod 16.
            const std::size_t p = 4 * r;
            store(dst + r, _mm_set_epi32(int(loadWord(src + 4 * ((5 * (p + 3)) % kSubBlockWords))),
                                         int(loadWord(src + 4 * ((5 * (p + 2)) % kSubBlockWords))),
                                         int(loadWord(src + 4 * ((5 * (p + 1)) % kSubBlockWords))),
                                         int(loadWord(src + 4 * ((5 * p) % kSubBlockWords)))));
        }
    }
}

void storeCanonical(std::uint8_t *dst, const Vec *src, std::size_t subBlocks)
{
    for (std::size_t b = 0; b < subBlocks; ++b, dst += kSubBlockBytes, src += kVecsPerSubBlock) {
        for (std::size_t r = 0; r < kVecsPerSubBlock; ++r) {
            alignas(16) std::uint32_t w[4];
            store(reinterpret_cast<Vec *>(w), load(src + r));
            for (std::size_t k = 0; k < 4; ++k)
                std::memcpy(dst + 4 * ((5 * (4 * r + k)) % kSubBlockWords), &w[k], sizeof w[k]);
        }
    }
}

// The growing window of SMix1, kept as the power of two of the current
// segment [window, 2·window).
struct Window {
    std::size_t size = 1;
    TYP_INLINE std::size_t pick(std::uint32_t x, std::size_t i)
    {
        if (i >= 2 * size)
            size *= 2;
        return (x & (size - 1)) + (i - size);
    }
};

void fillSboxes(std::uint8_t *B, std::uint8_t *S)
{
    constexpr std::size_t blockVecs = kVecsPerBlockR;
    Vec *v = reinterpret_cast<Vec *>(S);
    alignas(16) Vec start[blockVecs];
    loadCanonical(start, B, 2);
    SubBlock x0 = loadSub(start);
    SubBlock x1 = loadSub(start + kVecsPerSubBlock);

    Window window;
    for (std::size_t i = 0; i < kSfillBlocks; ++i) {
        Vec *vi = v + i * blockVecs;
        storeSub(vi, x0);
        storeSub(vi + kVecsPerSubBlock, x1);
        if (i >= 2) {
            const Vec *vj = v + window.pick(std::uint32_t(_mm_cvtsi128_si32(x1.a)), i) * blockVecs;
            xorInto(x0, loadSub(vj));
            xorInto(x1, loadSub(vj + kVecsPerSubBlock));
        }
        SubBlock t = x1;
        xorInto(t, x0);
        salsa20_2(t);
        x0 = t;
        xorInto(t, x1);
        salsa20_2(t);
        x1 = t;
    }
    storeSub(start, x0);
    storeSub(start + kVecsPerSubBlock, x1);
    storeCanonical(B, start, 2);
}

void smix1(std::uint8_t *B, std::uint32_t r, std::uint32_t N, std::uint8_t *Vbytes, std::uint8_t *XY,
           PwxformState *state)
{
    const std::size_t q = 2 * std::size_t(r);
    const std::size_t blockVecs = kVecsPerBlockR * r;
    Vec *const v = reinterpret_cast<Vec *>(Vbytes);
    Vec *const xy = reinterpret_cast<Vec *>(XY);
    PwxformState p = *state;
    const std::uint64_t pairMask = opaquePairMask();

    // V[0] is the pre-expanded input: 128-byte block k from block k − 1.
    loadCanonical(v, B, 2);
    for (std::size_t k = 1; k < r; ++k)
        blockmixPwxform<Input::Plain>(v + (k - 1) * kVecsPerBlockR, nullptr, v + k * kVecsPerBlockR, 2, p, pairMask);

    // Each iteration mixes V[i] (with V[j]) straight into V[i + 1].
    std::uint32_t integer = 0;
    Window window;
    for (std::size_t i = 0; i < N; ++i) {
        const Vec *vi = v + i * blockVecs;
        Vec *next = i + 1 < N ? v + (i + 1) * blockVecs : xy;
        if (i < 2) {
            integer = blockmixPwxform<Input::Plain>(vi, nullptr, next, q, p, pairMask);
        } else {
            Vec *vj = v + window.pick(integer, i) * blockVecs;
            prefetchBlock(vj, blockVecs * sizeof(Vec));
            integer = blockmixPwxform<Input::XorV>(vi, vj, next, q, p, pairMask);
        }
    }
    storeCanonical(B, xy, q);
    *state = p;
}

void smix2(std::uint8_t *B, std::uint32_t r, std::uint32_t N, std::uint32_t iterations, std::uint8_t *Vbytes,
           std::uint8_t *XY, PwxformState *state)
{
    const std::size_t q = 2 * std::size_t(r);
    const std::size_t blockVecs = kVecsPerBlockR * r;
    Vec *const v = reinterpret_cast<Vec *>(Vbytes);
    Vec *const x = reinterpret_cast<Vec *>(XY);
    PwxformState p = *state;
    const std::uint64_t pairMask = opaquePairMask();

    loadCanonical(x, B, q);
    std::uint32_t integer = std::uint32_t(_mm_cvtsi128_si32(load(x + kVecsPerSubBlock * (q - 1))));
    for (std::uint32_t i = 0; i < iterations; ++i) {
        Vec *vj = v + (integer & (N - 1)) * blockVecs;
        prefetchBlock(vj, blockVecs * sizeof(Vec));
        integer = blockmixPwxform<Input::XorWriteV>(x, vj, x, q, p, pairMask);
    }
    storeCanonical(B, x, q);
    *state = p;
}

#undef TYP_PWX_LANE
#undef TYP_XOR_ROTL
#undef TYP_INLINE

} // namespace
} // namespace typ
