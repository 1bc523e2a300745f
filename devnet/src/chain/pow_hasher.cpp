#include "chain/pow_hasher.h"

#include <QString>

#include <algorithm>

namespace tamsel::devnet {

namespace {

constexpr std::uint32_t kNoNonce = 0xFFFFFFFF;

} // namespace

std::shared_ptr<const PowHasher> PowHasher::open(const std::string &path)
{
    std::shared_ptr<PowHasher> hasher(new PowHasher);
    hasher->_library = std::make_unique<QLibrary>(QString::fromStdString(path));
    if (!hasher->_library->load())
        throw HashLibraryError("The hashing library " + path + " could not be loaded: "
                               + hasher->_library->errorString().toStdString() + ".");
    auto selftest = reinterpret_cast<Selftest>(hasher->_library->resolve("typ_selftest"));
    hasher->_hash80 = reinterpret_cast<Hash80>(hasher->_library->resolve("typ_hash80"));
    hasher->_mine = reinterpret_cast<Mine>(hasher->_library->resolve("typ_mine"));
    if (!selftest || !hasher->_hash80 || !hasher->_mine)
        throw HashLibraryError("The hashing library " + path
                               + " lacks typ_selftest, typ_hash80 or typ_mine.");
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
    count = std::min<std::uint32_t>(count, kNoNonce - from);
    Scan result;
    const std::uint32_t nonce = _mine(header.data(), target.data(), from, count, &result.hashes);
    if (nonce != kNoNonce)
        result.nonce = nonce;
    return result;
}

} // namespace tamsel::devnet
