// The main screen once a wallet is loaded: the navigation rail with Wallet,
// Mine and Settings, the three pages (made together and kept), the send page
// above them, and the close guard. It owns what lives as long as the wallet
// is open: the settings, the miner and the Wallet page's refresh signal.
#pragma once

#include "app/close_guard.h"
#include "app/counter.h"
#include "app/miner_control.h"
#include "app/settings_store.h"
#include "app/wallet_storage.h"
#include "app/window_channel.h"
#include "mining/block_history.h"
#include "wallet/wallet.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;
class QStackedWidget;
class QButtonGroup;

namespace tamsel::api {
class ApiClient;
struct BalanceInfo;
}

namespace tamsel::ui {

// One signal that fires whenever the Wallet page should refresh: on every
// selection of the Wallet tab and on every block the miner finds.
class RefreshSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void fired();
};

// How the shell makes the objects it owns; the application gives the real
// ones, tests may give their own.
struct ShellParts {
    std::function<std::unique_ptr<app::SettingsStore>()> settings;
    // Given shared ownership: a miner may outlive the shell while it stops.
    std::function<std::unique_ptr<app::MinerControl>(const wallet::Wallet &, std::shared_ptr<app::SettingsStore>,
                                                     std::shared_ptr<mining::BlockHistory>)>
        miner;
};

class Shell : public QWidget {
    Q_OBJECT
public:
    enum Destination { WalletTab = 0, MineTab = 1, SettingsTab = 2 };

    // Everything a page of the shell may be given.
    using ApiMaker = std::function<QCoro::Task<std::unique_ptr<api::ApiClient>>()>;
    using SendAction = std::function<QCoro::Task<>(const api::BalanceInfo &)>;

    Shell(std::shared_ptr<const wallet::Wallet> wallet, app::WalletStorage &store, std::function<void()> onWiped,
          app::WindowChannel &channel, ShellParts parts, QWidget *parent = nullptr);
    ~Shell() override;

    int selected() const { return _selected; }
    void select(int destination);

    RefreshSignal *walletRefresh();
    mining::BlockHistory &history() { return *_history; }
    app::MinerControl *miner();
    const app::ObservableCounter &walletTabCounter() const { return *_walletTabs; }

    // A fresh API client for the saved server address; the caller closes it.
    QCoro::Task<std::unique_ptr<api::ApiClient>> _api();

    // Opens the send page above the shell and yields once it has closed.
    QCoro::Task<> _send(const api::BalanceInfo &balance);

    // Shows "Mining will stop" and yields the user's choice.
    QCoro::Task<bool> _confirmQuit();

private:
    QWidget *buildRail();
    QWidget *_makeWalletPage();
    QWidget *_makeMinePage();
    QWidget *_makeSettingsPage();
    QWidget *_makeSendPage(const api::BalanceInfo &balance);

    std::shared_ptr<const wallet::Wallet> _wallet;
    app::WalletStorage &_store;
    std::function<void()> _onWiped;
    ShellParts _parts;
    // Shared with loads still running when the shell goes away.
    std::shared_ptr<app::SettingsStore> _settings;
    std::shared_ptr<mining::BlockHistory> _history;
    std::unique_ptr<app::MinerControl> _miner;
    std::unique_ptr<app::ObservableCounter> _walletTabs;
    RefreshSignal *_walletRefresh = nullptr;
    int _selected = WalletTab;
    QStackedLayout *_layers;
    QStackedWidget *_pages;
    QButtonGroup *_group = nullptr;
};

} // namespace tamsel::ui
