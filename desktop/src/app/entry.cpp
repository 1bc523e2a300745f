/*
 * Turns the parsed options into a running root widget. startApplication() sets the default close
 * answer, extra CA and theme first, then settles the wallet, legacy and preference paths and hands
 * storage and a shell factory to TamselPcApp. The factory is called later with a loaded wallet and
 * builds the shell with its settings and miner.
 */
#include "app/entry.h"

#include "app/close_guard.h"
#include "app/controller_miner.h"
#include "app/dpapi_wallet_storage.h"
#include "app/folder_protection.h"
#include "app/prefs_settings.h"
#include "app/tamsel_pc_app.h"
#include "app/window_channel.h"
#include "store/store_folders.h"
#include "ui/shell.h"
#include "ui/theme.h"

#include "api/tls_trust.h"

#include <QApplication>
#include <QDir>

namespace tamsel::app {

namespace {

// Goes through UTF-8 so that non-ASCII folder names survive the change of path type.
std::filesystem::path pathOf(const QString &text)
{
    return store::pathFromUtf8(text.toStdString());
}

} // namespace

ui::WalletGate::ShellFactory makeShellFactory(QString prefsFile, WindowChannel &channel)
{
    // The channel is captured by reference, so it must outlive the factory and the shells made
    // from it.
    return [prefsFile, &channel](std::shared_ptr<const wallet::Wallet> wallet, WalletStorage &store,
                                 std::function<void()> onWiped) -> QWidget * {
        ui::ShellParts parts;
        parts.settings = [prefsFile] { return std::make_unique<PrefsSettings>(prefsFile); };
        parts.miner = [](const wallet::Wallet &wallet, std::shared_ptr<SettingsStore> settings,
                         std::shared_ptr<mining::BlockHistory> history) -> std::unique_ptr<MinerControl> {
            // The settings this factory's shell gets are always the preference file.
            auto prefs = std::static_pointer_cast<PrefsSettings>(settings);
            // Taken before prefs is moved away in the next call. The reference stays valid because
            // the miner holds the moved pointer as its keepAlive. The unchecked cast above is
            // right only while parts.settings makes PrefsSettings.
            store::Prefs &typed = prefs->prefs();
            return std::make_unique<ControllerMiner>(wallet.address(), std::move(prefs), typed, std::move(history));
        };
        return new ui::Shell(std::move(wallet), store, std::move(onWiped), channel, std::move(parts));
    };
}

void trustExtraCaCertificate(const QString &pemFile)
{
    api::TlsTrust::addExtraCaCertificate(pemFile.toStdString());
}

std::unique_ptr<QWidget> startApplication(QApplication &qapp, const AppOptions &options, WindowChannel &channel)
{
    // Until a shell installs its guard, every close request may close at once.
    CloseGuard::installDefault(channel);
    if (options.caCertFile)
        trustExtraCaCertificate(*options.caCertFile);
    ui::applyTheme(qapp);

    if (options.profileDir)
        QDir().mkpath(*options.profileDir);
    // An explicit wallet folder or a profile wins over the default store folder.
    const std::filesystem::path storeDir = options.resolvedWalletDir()
        ? pathOf(*options.resolvedWalletDir())
        : store::DpapiWalletStore::defaultStoreDir();
    // Three outcomes: the folder named in the options, the usual roaming folder, or none at all
    // when the legacy lookup is disabled.
    std::optional<std::filesystem::path> legacyDir;
    if (options.legacyWalletDir)
        legacyDir = pathOf(*options.legacyWalletDir);
    else if (!options.legacyDirDisabled())
        legacyDir = store::DpapiWalletStore::legacyRoamingDir();
    // A wallet folder of its own keeps its protection key beside it.
    auto protector = options.resolvedWalletDir() ? protectionForOwnFolder(storeDir) : nullptr;
    // A null protector, as with the default folder, selects the system's own protection.
    auto storage = std::make_unique<DpapiWalletStorage>(storeDir, legacyDir, std::move(protector));

    const QString prefsFile = options.resolvedPrefsFile().value_or(store::Prefs::defaultFilePath());
    return std::make_unique<TamselPcApp>(std::move(storage), makeShellFactory(prefsFile, channel));
}

} // namespace tamsel::app
