// The protected wallet file store, as the screens use it.
#pragma once

#include "app/wallet_storage.h"
#include "store/wallet_store.h"

#include <memory>

namespace tamsel::app {

class DpapiWalletStorage : public WalletStorage {
public:
    // protector: the data protection the store uses, kept alive here; none
    // means the system's own.
    DpapiWalletStorage(std::filesystem::path storeDir, std::optional<std::filesystem::path> legacyDir,
                       std::unique_ptr<store::DataProtector> protector = nullptr);

    std::optional<wallet::Wallet> load() override;
    wallet::Wallet create() override;
    wallet::Wallet restore(const std::string &typed) override;
    void wipe() override;

    const store::DpapiWalletStore &store() const { return _store; }

private:
    std::unique_ptr<store::DataProtector> _protector;
    store::DpapiWalletStore _store;
};

} // namespace tamsel::app
