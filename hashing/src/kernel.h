// One code path of the mixing stages of yespower 1.0. Every path computes the
// same function; they differ only in the instructions they use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "layout.h"

namespace typ {

// The pwxform S-box roles and write offset, carried through one hash.
struct PwxformState {
    std::uint8_t *s0;
    std::uint8_t *s1;
    std::uint8_t *s2;
    std::size_t w; // write offset in bytes, a multiple of 16 below one S-box
};

struct Kernel {
    const char *name;
    // SMix1 with r = 1 and the salsa20/2 BlockMix over the whole S region:
    // reads B[0, 128) canonically, fills S in working order, and writes the
    // resulting block back to B[0, 128).
    void (*fillSboxes)(std::uint8_t *B, std::uint8_t *S);
    // The pre-expansion and SMix1 with BlockMix-pwxform: reads B[0, 128),
    // fills V with N blocks and writes the result to B[0, 128·r).
    void (*smix1)(std::uint8_t *B, std::uint32_t r, std::uint32_t N, std::uint8_t *V, std::uint8_t *XY,
                  PwxformState *state);
    // SMix2 over the whole of V for the given number of iterations:
    // reads and writes B[0, 128·r).
    void (*smix2)(std::uint8_t *B, std::uint32_t r, std::uint32_t N, std::uint32_t iterations,
                  std::uint8_t *V, std::uint8_t *XY, PwxformState *state);
};

// The fresh state right after the S-box fill: S0, S1, S2 in address order, w = 0.
inline PwxformState initialPwxformState(std::uint8_t *S)
{
    return PwxformState{S, S + kSboxBytes, S + 2 * kSboxBytes, 0};
}

} // namespace typ
