// A hashing worker's binding to the hashing library: opened by path on the
// worker's own thread, then its self-test and its nonce scans.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "native/host_library.h"
#include "native/shared_library.h"
#include "wallet/bytes.h"

namespace tamsel::native {

// The outcome of one scan; nonce 0xFFFFFFFF means none met the target.
struct MineResult {
    std::uint32_t nonce = 0xFFFFFFFF;
    std::uint64_t hashes = 0;
    bool found() const { return nonce != 0xFFFFFFFFu; }
};

inline constexpr std::size_t kHeaderBytes = 80;
inline constexpr std::size_t kTargetBytes = 32;

// Move-only; owned by the one worker thread that opened it.
class Yespower {
public:
    // Loads the library at `path`, or at developmentLibraryPath() when none is
    // given, and binds typ_selftest, typ_hash80 and typ_mine, in that order.
    // Throws LoadError with the loader's text when the file or an export is missing.
    static Yespower open(const std::optional<std::string> &path = std::nullopt);

    // The library's self-test: 0 pass, 1..7 the first failing gate.
    int selftest() const;

    // Scans count nonces from `from` (mod 2^32) for one whose hash meets the
    // target. Blocks until the scan ends. Throws std::invalid_argument
    // "header must be 80 bytes, target 32" without calling the library.
    MineResult mine(const Bytes &header, const Bytes &target, std::uint32_t from, std::uint32_t count) const;

    Yespower(Yespower &&) noexcept = default;
    Yespower &operator=(Yespower &&) noexcept = default;
    Yespower(const Yespower &) = delete;
    Yespower &operator=(const Yespower &) = delete;

private:
    using SelftestFn = std::int32_t (*)();
    using Hash80Fn = std::int32_t (*)(const std::uint8_t *, std::uint8_t *);
    using MineFn = std::uint32_t (*)(const std::uint8_t *, const std::uint8_t *, std::uint32_t, std::uint32_t,
                                     std::uint64_t *);

    Yespower(SharedLibrary library, SelftestFn selftest, MineFn mine);

    SharedLibrary _library;
    SelftestFn _selftest;
    MineFn _mine;
};

} // namespace tamsel::native
