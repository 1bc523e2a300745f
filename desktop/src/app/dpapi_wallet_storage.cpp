#include "app/dpapi_wallet_storage.h"

#include "store/dpapi.h"

namespace tamsel::app {

DpapiWalletStorage::DpapiWalletStorage(store::DpapiWalletStore store) : _store(std::move(store)) {}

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
        throw InvalidPhraseError(e.what());
    }
}

void DpapiWalletStorage::wipe()
{
    _store.wipe();
}

} // namespace tamsel::app
