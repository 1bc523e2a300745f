#include "store/dpapi.h"

#include "store/key_file_protector.h"
#include "store/store_folders.h"

namespace tamsel::store {

namespace {

// Finds the key file in the user's data folder on first use, so a missing HOME
// surfaces as an error of the operation rather than at start-up.
class DefaultProtector final : public DataProtector {
public:
    std::optional<Bytes> protect(const Bytes &data, const std::optional<Bytes> &entropy) override
    {
        return _protector().protect(data, entropy);
    }
    std::optional<Bytes> unprotect(const Bytes &blob, const std::optional<Bytes> &entropy) override
    {
        return _protector().unprotect(blob, entropy);
    }

private:
    KeyFileProtector &_protector()
    {
        if (!_inner)
            _inner.emplace(defaultStoreDir() / kProtectionKeyFileName);
        return *_inner;
    }

    std::optional<KeyFileProtector> _inner;
};

} // namespace

DataProtector &systemDataProtector()
{
    static DefaultProtector protector;
    return protector;
}

} // namespace tamsel::store
