// The protected wallet file store, as the screens use it.
#pragma once

#include "app/wallet_storage.h"
#include "store/wallet_store.h"

namespace tamsel::app {

class DpapiWalletStorage : public WalletStorage {
public:
    explicit DpapiWalletStorage(store::DpapiWalletStore store);

    std::optional<wallet::Wallet> load() override;
    wallet::Wallet create() override;
    wallet::Wallet restore(const std::string &typed) override;
    void wipe() override;

    const store::DpapiWalletStore &store() const { return _store; }

private:
    store::DpapiWalletStore _store;
};

} // namespace tamsel::app
