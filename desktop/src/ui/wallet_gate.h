// The root of everything shown: opens the wallet file once and shows the
// main shell, onboarding, or the unreadable-wallet screen.
#pragma once

#include "app/wallet_storage.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QStackedLayout;

namespace tamsel::ui {

class WalletGate : public QWidget {
    Q_OBJECT
public:
    // Makes the main shell for a loaded wallet; the shell calls onWiped after
    // the wallet files have been deleted.
    using ShellFactory = std::function<QWidget *(std::shared_ptr<const wallet::Wallet> wallet,
                                                 app::WalletStorage &store, std::function<void()> onWiped)>;

    WalletGate(app::WalletStorage &store, ShellFactory makeShell, QWidget *parent = nullptr);

    bool corrupt() const { return _corrupt; }
    bool unreadable() const { return _unreadable; }
    std::shared_ptr<const wallet::Wallet> wallet() const { return _wallet; }

    // The screen showing now.
    QWidget *current() const { return _current; }

private:
    void _tryLoad();
    void _show();
    void _adopt(wallet::Wallet wallet);
    void _wiped();

    app::WalletStorage &_store;
    ShellFactory _makeShell;
    std::shared_ptr<const wallet::Wallet> _wallet;
    bool _corrupt = false;
    bool _unreadable = false;
    QStackedLayout *_stack;
    QPointer<QWidget> _current;
};

} // namespace tamsel::ui
