/*
 * Opens the hashing library, binds its exports to typed function pointers and runs scans through
 * them. The factory resolves every export before an object exists, so a constructed object has
 * both of its pointers set. Scans check their input sizes first, because the library receives bare
 * pointers without lengths.
 */
#include "native/yespower.h"

#include <array>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tamsel::native {
namespace {

// The cast is unchecked: Fn must match the export's real signature, or calling it is undefined
// behaviour.
template <typename Fn>
Fn bind(const SharedLibrary &library, const char *name)
{
    return reinterpret_cast<Fn>(library.symbol(name));
}

} // namespace

Yespower::Yespower(SharedLibrary library, SelftestFn selftest, MineFn mine)
    : _library(std::move(library))
    , _selftest(selftest)
    , _mine(mine)
{
}

Yespower Yespower::open(const std::optional<std::string> &path)
{
    SharedLibrary library = SharedLibrary::open(path.value_or(developmentLibraryPath()));
    const auto selftest = bind<SelftestFn>(library, "typ_selftest");
    // Never called, but a library without it is not the hashing library.
    bind<Hash80Fn>(library, "typ_hash80");
    const auto mine = bind<MineFn>(library, "typ_mine");
    // The pointers stay valid when the library object is moved, because they refer to the loaded
    // module, not to the object.
    return Yespower(std::move(library), selftest, mine);
}

int Yespower::selftest() const
{
    return _selftest();
}

MineResult Yespower::mine(const Bytes &header, const Bytes &target, std::uint32_t from, std::uint32_t count) const
{
    // Also guards the copies below, which would overrun the fixed arrays if given longer input.
    if (header.size() != kHeaderBytes || target.size() != kTargetBytes)
        throw std::invalid_argument("header must be 80 bytes, target 32");
    std::array<std::uint8_t, kHeaderBytes> headerBlock;
    std::array<std::uint8_t, kTargetBytes> targetBlock;
    std::copy(header.begin(), header.end(), headerBlock.begin());
    std::copy(target.begin(), target.end(), targetBlock.begin());
    std::uint64_t hashes = 0;
    MineResult result;
    result.nonce = _mine(headerBlock.data(), targetBlock.data(), from, count, &hashes);
    result.hashes = hashes;
    return result;
}

} // namespace tamsel::native
