/*
 * Binds three functions of a native hashing library and wraps them in typed calls. open resolves
 * the symbols, hands the library to the new hasher and returns it only after the self-test passes.
 * From then on the object is shared as const, and hash, meets and scan just call through the
 * stored pointers.
 */
#include "chain/pow_hasher.h"

#include <algorithm>

namespace tamsel::devnet {

namespace {

constexpr std::uint32_t kNoNonce = 0xFFFFFFFF;

} // namespace

std::shared_ptr<const PowHasher> PowHasher::open(const std::string &path)
{
    Selftest selftest = nullptr;
    std::shared_ptr<PowHasher> hasher;
    try {
        native::SharedLibrary library = native::SharedLibrary::open(path);
        selftest = reinterpret_cast<Selftest>(library.symbol("typ_selftest"));
        auto hash80 = reinterpret_cast<Hash80>(library.symbol("typ_hash80"));
        auto mine = reinterpret_cast<Mine>(library.symbol("typ_mine"));
        // The hasher owns the library from here, keeping it loaded for as long as the function
        // pointers are in use. The constructor is private, so std::make_shared cannot be used.
        hasher.reset(new PowHasher(std::move(library)));
        hasher->_hash80 = hash80;
        hasher->_mine = mine;
    } catch (const native::LoadError &e) {
        throw HashLibraryError("The hashing library " + path + " cannot be used: " + e.what());
    }
    if (const int gate = selftest(); gate != 0)
        throw HashLibraryError("The hashing library " + path + " failed its self-test (gate "
                               + std::to_string(gate) + ").");
    return hasher;
}

Hash256 PowHasher::hash(const HeaderBytes &header) const
{
    Hash256 out{};
    if (_hash80(header.data(), out.data()) != 0)
        throw HashLibraryError("The hashing library could not hash a header.");
    return out;
}

bool PowHasher::meets(const HeaderBytes &header, const Target &target) const
{
    return hashMeetsTarget(hash(header), target);
}

PowHasher::Scan PowHasher::scan(const HeaderBytes &header, const Target &target,
                                std::uint32_t from, std::uint32_t count) const
{
    if (from == kNoNonce)
        return {};
    // This keeps the range below the reserved nonce and free of wraparound: from 0xFFFFFFF0 with a
    // count of 100, 15 nonces remain, ending at 0xFFFFFFFE.
    count = std::min<std::uint32_t>(count, kNoNonce - from);
    Scan result;
    const std::uint32_t nonce = _mine(header.data(), target.data(), from, count, &result.hashes);
    if (nonce != kNoNonce)
        result.nonce = nonce;
    return result;
}

} // namespace tamsel::devnet
