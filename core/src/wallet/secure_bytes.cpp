/*
 * Wipes secrets with OPENSSL_cleanse, whose writes the compiler does not drop as useless, and
 * compares equally long secrets in constant time.
 */
#include "wallet/secure_bytes.h"

#include <openssl/crypto.h>

#include <ostream>

namespace tamsel::wallet {

namespace detail {

void cleanse(void *data, std::size_t size) noexcept
{
    if (data && size)
        OPENSSL_cleanse(data, size);
}

} // namespace detail

void SecureBytes::clear() noexcept
{
    // Must precede the clear below, after which the size is 0 and nothing would be wiped.
    detail::cleanse(_bytes.data(), _bytes.size());
    _bytes.clear();
}

bool operator==(const SecureBytes &a, const SecureBytes &b) noexcept
{
    if (a.size() != b.size())
        return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void PrintTo(const SecureBytes &secret, std::ostream *out)
{
    *out << "<secret of " << secret.size() << " bytes>";
}

} // namespace tamsel::wallet
