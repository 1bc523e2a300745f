// The project's hashing library, opened once by path: yespower over a block
// header, and a nonce scan against a target.
#pragma once

#include "chain/block.h"
#include "chain/target.h"

#include "native/shared_library.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tamsel::devnet {

// The library could not be loaded, lacks an export or failed its self-test.
class HashLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Immutable once open; the library's functions may be called from any thread.
class PowHasher {
public:
    struct Scan {
        std::optional<std::uint32_t> nonce; // the first nonce that met the target
        std::uint64_t hashes = 0;
    };

    // Loads the library and runs its self-test; HashLibraryError on failure.
    static std::shared_ptr<const PowHasher> open(const std::string &path);

    // The yespower hash of the header; HashLibraryError when the library fails.
    Hash256 hash(const HeaderBytes &header) const;
    bool meets(const HeaderBytes &header, const Target &target) const;

    // Tries nonces from..from+count-1. The last nonce, 0xFFFFFFFF, is never
    // tried: the library reports a hit there the same way as no hit.
    Scan scan(const HeaderBytes &header, const Target &target, std::uint32_t from,
              std::uint32_t count) const;

private:
    using Hash80 = int (*)(const std::uint8_t *, std::uint8_t *);
    using Mine = std::uint32_t (*)(const std::uint8_t *, const std::uint8_t *, std::uint32_t,
                                   std::uint32_t, std::uint64_t *);
    using Selftest = int (*)();

    explicit PowHasher(native::SharedLibrary library) : _library(std::move(library)) {}

    native::SharedLibrary _library;
    Hash80 _hash80 = nullptr;
    Mine _mine = nullptr;
};

} // namespace tamsel::devnet
