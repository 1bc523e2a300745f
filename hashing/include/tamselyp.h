/* tamselyp: yespower 1.0 with the coin's fixed parameters (N = 2048, r = 8,
 * personalization "Sennick/yespower1.0") behind three plain C functions.
 * Every call builds and frees its own scratch memory; calls from any number
 * of threads may run at once. */
#ifndef TAMSELYP_H
#define TAMSELYP_H

#include <stdint.h>

#ifdef _WIN32
#  ifdef TYP_BUILDING_LIBRARY
#    define TYP_EXPORT __declspec(dllexport)
#  else
#    define TYP_EXPORT __declspec(dllimport)
#  endif
#else
#  define TYP_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Hashes the 80-byte block header into out (32 bytes).
 * 0 on success; -1 when the hash failed, with out untouched. */
TYP_EXPORT int32_t typ_hash80(const uint8_t *header, uint8_t *out);

/* Scans the nonces from, from + 1, ... (modulo 2^32), count of them, written
 * little-endian into bytes 76..79 of a private copy of the 80-byte header, and
 * returns the first whose hash, read as a little-endian number, is at most the
 * 32-byte big-endian target. 0xFFFFFFFF when none did (or a hash failed).
 * When hashes is not null it receives the number of hashes done. */
TYP_EXPORT uint32_t typ_mine(const uint8_t *header, const uint8_t *target, uint32_t from, uint32_t count,
                             uint64_t *hashes);

/* Checks the build against the known answer: 0 when every gate passes, else
 * the number (1 to 7) of the first gate that failed. */
TYP_EXPORT int32_t typ_selftest(void);

typedef int32_t (*typ_hash80_fn)(const uint8_t *, uint8_t *);
typedef uint32_t (*typ_mine_fn)(const uint8_t *, const uint8_t *, uint32_t, uint32_t, uint64_t *);
typedef int32_t (*typ_selftest_fn)(void);

#ifdef __cplusplus
}
#endif

#endif
