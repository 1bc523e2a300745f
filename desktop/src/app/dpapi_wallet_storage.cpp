/*
 * Forwards the screens' wallet calls to the file store and turns two of its failures into the
 * app's own exception types. Other exceptions pass through unchanged.
 */
#include "app/dpapi_wallet_storage.h"

#include "store/dpapi.h"

namespace tamsel::app {

namespace {
store::WalletStorePlatform platformWith(store::DataProtector *protector)
{
    store::WalletStorePlatform platform;
    platform.protector = protector;
    return platform;
}
} // namespace

// The store gets a raw pointer to the protector. _protector is declared before _store, so it is
// built first and destroyed last; swapping the members would break that.
DpapiWalletStorage::DpapiWalletStorage(std::filesystem::path storeDir, std::optional<std::filesystem::path> legacyDir,
                                       std::unique_ptr<store::DataProtector> protector)
    : _protector(std::move(protector)),
      _store(std::move(storeDir), std::move(legacyDir), platformWith(_protector.get()))
{
}

std::optional<wallet::Wallet> DpapiWalletStorage::load()
{
    try {
        return _store.load();
    } catch (const store::WalletStoreCorruptError &e) {
        throw WalletCorruptError(e.message());
    }
}

wallet::Wallet DpapiWalletStorage::create()
{
    return _store.create();
}

wallet::Wallet DpapiWalletStorage::restore(const std::string &typed)
{
    try {
        return _store.restore(typed);
    } catch (const std::invalid_argument &e) {
        // Only restore() takes typed text, so std::invalid_argument is translated to a phrase
        // error here alone.
        throw InvalidPhraseError(e.what());
    }
}

void DpapiWalletStorage::wipe()
{
    _store.wipe();
}

} // namespace tamsel::app
