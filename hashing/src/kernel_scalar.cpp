// The portable path: plain 32- and 64-bit integer code for any CPU and either
// byte order. Blocks are held in working word order as in the vector paths,
// and Salsa20 folds the permutation into its indices.
#include "kernels.h"

#include <cstring>

namespace typ {
namespace {

using Word = std::uint32_t;

constexpr std::size_t kWordsPerBlockR = kBlockBytesPerR / sizeof(Word); // 32 words per r
constexpr std::size_t kPwxRounds = 3;
constexpr std::size_t kPwxLanes = 4;

// Working slot p holds canonical word kCanonicalOf[p] = 5·p mod 16.
constexpr std::size_t canonicalOf(std::size_t p) { return (5 * p) % kSubBlockWords; }

inline Word loadLe32(const std::uint8_t *p)
{
    return Word(p[0]) | (Word(p[1]) << 8) | (Word(p[2]) << 16) | (Word(p[3]) << 24);
}

inline void storeLe32(std::uint8_t *p, Word v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

inline Word rotl(Word x, int n) { return (x << n) | (x >> (32 - n)); }

// Canonical bytes to working words, one sub-block at a time.
void loadBlock(Word *out, const std::uint8_t *in, std::size_t subBlocks)
{
    for (std::size_t b = 0; b < subBlocks; ++b)
        for (std::size_t p = 0; p < kSubBlockWords; ++p)
            out[b * kSubBlockWords + p] = loadLe32(in + b * kSubBlockBytes + 4 * canonicalOf(p));
}

void storeBlock(std::uint8_t *out, const Word *in, std::size_t subBlocks)
{
    for (std::size_t b = 0; b < subBlocks; ++b)
        for (std::size_t p = 0; p < kSubBlockWords; ++p)
            storeLe32(out + b * kSubBlockBytes + 4 * canonicalOf(p), in[b * kSubBlockWords + p]);
}

inline void quarter(Word *x, int a, int b, int c, int d)
{
    x[b] ^= rotl(x[a] + x[d], 7);
    x[c] ^= rotl(x[b] + x[a], 9);
    x[d] ^= rotl(x[c] + x[b], 13);
    x[a] ^= rotl(x[d] + x[c], 18);
}

// Salsa20 with one double round, on a sub-block in working order.
void salsa20_2(Word *s)
{
    Word x[kSubBlockWords];
    for (std::size_t p = 0; p < kSubBlockWords; ++p)
        x[canonicalOf(p)] = s[p];
    quarter(x, 0, 4, 8, 12);
    quarter(x, 5, 9, 13, 1);
    quarter(x, 10, 14, 2, 6);
    quarter(x, 15, 3, 7, 11);
    quarter(x, 0, 1, 2, 3);
    quarter(x, 5, 6, 7, 4);
    quarter(x, 10, 11, 8, 9);
    quarter(x, 15, 12, 13, 14);
    for (std::size_t p = 0; p < kSubBlockWords; ++p)
        s[p] += x[canonicalOf(p)];
}

inline void xorWords(Word *dst, const Word *src, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] ^= src[i];
}

inline std::uint64_t entryWord(const std::uint8_t *box, std::uint32_t offset, std::size_t k)
{
    const Word *e = reinterpret_cast<const Word *>(box + offset) + 2 * k;
    return std::uint64_t(e[0]) | (std::uint64_t(e[1]) << 32);
}

inline void storeEntry(std::uint8_t *box, std::size_t offset, std::uint64_t v0, std::uint64_t v1)
{
    Word *e = reinterpret_cast<Word *>(box + offset);
    e[0] = Word(v0);
    e[1] = Word(v0 >> 32);
    e[2] = Word(v1);
    e[3] = Word(v1 >> 32);
}

void pwxform(Word *block, PwxformState &st)
{
    std::uint64_t x[2 * kPwxLanes];
    for (std::size_t m = 0; m < 2 * kPwxLanes; ++m)
        x[m] = std::uint64_t(block[2 * m]) | (std::uint64_t(block[2 * m + 1]) << 32);

    std::size_t w = st.w;
    for (std::size_t round = 0; round < kPwxRounds; ++round) {
        for (std::size_t j = 0; j < kPwxLanes; ++j) {
            const std::uint64_t a = x[2 * j];
            const std::uint32_t off0 = std::uint32_t(a) & kSboxMask;
            const std::uint32_t off1 = std::uint32_t(a >> 32) & kSboxMask;
            for (std::size_t k = 0; k < 2; ++k) {
                std::uint64_t v = x[2 * j + k];
                v = (v >> 32) * (v & 0xFFFFFFFFu);
                v += entryWord(st.s0, off0, k);
                v ^= entryWord(st.s1, off1, k);
                x[2 * j + k] = v;
            }
            if (round == 0 || j < 2) {
                if ((j & 1) == 0) {
                    storeEntry(st.s0, w, x[2 * j], x[2 * j + 1]);
                } else {
                    storeEntry(st.s1, w, x[2 * j], x[2 * j + 1]);
                    w += kSboxEntryBytes;
                }
            }
        }
    }
    std::uint8_t *const s2 = st.s2;
    st.s2 = st.s1;
    st.s1 = st.s0;
    st.s0 = s2;
    st.w = w & kSboxMask;

    for (std::size_t m = 0; m < 2 * kPwxLanes; ++m) {
        block[2 * m] = Word(x[m]);
        block[2 * m + 1] = Word(x[m] >> 32);
    }
}

// scrypt's BlockMix with salsa20/2 for r = 1 (two sub-blocks).
void blockmixSalsa(Word *b)
{
    Word t[kSubBlockWords];
    std::memcpy(t, b + kSubBlockWords, sizeof t);
    xorWords(t, b, kSubBlockWords);
    salsa20_2(t);
    std::memcpy(b, t, sizeof t);
    xorWords(t, b + kSubBlockWords, kSubBlockWords);
    salsa20_2(t);
    std::memcpy(b + kSubBlockWords, t, sizeof t);
}

void blockmixPwxform(Word *b, std::size_t subBlocks, PwxformState &st)
{
    Word t[kSubBlockWords];
    std::memcpy(t, b + (subBlocks - 1) * kSubBlockWords, sizeof t);
    for (std::size_t i = 0; i < subBlocks; ++i) {
        xorWords(t, b + i * kSubBlockWords, kSubBlockWords);
        pwxform(t, st);
        std::memcpy(b + i * kSubBlockWords, t, sizeof t);
    }
    salsa20_2(b + (subBlocks - 1) * kSubBlockWords);
}

// Working word 0 of the last sub-block.
inline Word integerify(const Word *b, std::size_t subBlocks) { return b[(subBlocks - 1) * kSubBlockWords]; }

// The growing window of SMix1: x mod P(i) + (i − P(i)), P(i) the largest power of two ≤ i.
inline std::size_t wrap(Word x, std::size_t i)
{
    std::size_t p = 1;
    while (p <= i / 2)
        p <<= 1;
    return (x & (p - 1)) + (i - p);
}

void fillSboxes(std::uint8_t *B, std::uint8_t *S)
{
    constexpr std::size_t words = kWordsPerBlockR;
    Word x[words];
    loadBlock(x, B, 2);
    Word *v = reinterpret_cast<Word *>(S);
    for (std::size_t i = 0; i < kSfillBlocks; ++i) {
        std::memcpy(v + i * words, x, sizeof x);
        if (i >= 2)
            xorWords(x, v + wrap(integerify(x, 2), i) * words, words);
        blockmixSalsa(x);
    }
    storeBlock(B, x, 2);
}

void smix1(std::uint8_t *B, std::uint32_t r, std::uint32_t N, std::uint8_t *Vbytes, std::uint8_t *XY,
           PwxformState *state)
{
    const std::size_t subBlocks = 2 * std::size_t(r);
    const std::size_t words = kWordsPerBlockR * r;
    Word *x = reinterpret_cast<Word *>(XY);
    Word *v = reinterpret_cast<Word *>(Vbytes);
    PwxformState st = *state;

    loadBlock(x, B, 2);
    for (std::size_t k = 1; k < r; ++k) {
        std::memcpy(x + k * kWordsPerBlockR, x + (k - 1) * kWordsPerBlockR, kBlockBytesPerR);
        blockmixPwxform(x + k * kWordsPerBlockR, 2, st);
    }
    for (std::size_t i = 0; i < N; ++i) {
        std::memcpy(v + i * words, x, words * sizeof(Word));
        if (i >= 2)
            xorWords(x, v + wrap(integerify(x, subBlocks), i) * words, words);
        blockmixPwxform(x, subBlocks, st);
    }
    storeBlock(B, x, subBlocks);
    *state = st;
}

void smix2(std::uint8_t *B, std::uint32_t r, std::uint32_t N, std::uint32_t iterations, std::uint8_t *Vbytes,
           std::uint8_t *XY, PwxformState *state)
{
    const std::size_t subBlocks = 2 * std::size_t(r);
    const std::size_t words = kWordsPerBlockR * r;
    Word *x = reinterpret_cast<Word *>(XY);
    Word *v = reinterpret_cast<Word *>(Vbytes);
    PwxformState st = *state;

    loadBlock(x, B, subBlocks);
    for (std::uint32_t i = 0; i < iterations; ++i) {
        Word *vj = v + (integerify(x, subBlocks) & (N - 1)) * words;
        xorWords(x, vj, words);
        std::memcpy(vj, x, words * sizeof(Word));
        blockmixPwxform(x, subBlocks, st);
    }
    storeBlock(B, x, subBlocks);
    *state = st;
}

} // namespace

const Kernel kScalarKernel = {"scalar", fillSboxes, smix1, smix2};

} // namespace typ
