#include "ui/wallet_gate.h"

#include "ui/onboarding.h"
#include "ui/unreadable_wallet_screen.h"

#include <QStackedLayout>

#include <exception>

namespace tamsel::ui {

WalletGate::WalletGate(app::WalletStorage &store, ShellFactory makeShell, QWidget *parent)
    : QWidget(parent), _store(store), _makeShell(std::move(makeShell))
{
    setObjectName(QStringLiteral("walletGate"));
    _stack = new QStackedLayout(this);
    _tryLoad();
    _show();
}

void WalletGate::_tryLoad()
{
    _corrupt = false;
    _unreadable = false;
    try {
        if (std::optional<wallet::Wallet> loaded = _store.load())
            _wallet = std::make_shared<const wallet::Wallet>(std::move(*loaded));
    } catch (const app::WalletCorruptError &) {
        _corrupt = true;
    } catch (const std::exception &) {
        // Anything else may pass (a file held open by another program): never
        // treat it as "no wallet", or the user would start a second one.
        _unreadable = true;
    }
}

void WalletGate::_show()
{
    QWidget *next = nullptr;
    if (_unreadable) {
        next = new UnreadableWalletScreen([this] {
            _tryLoad();
            _show();
        });
    } else if (!_wallet) {
        next = new OnboardingScreen(
            _store, [this](wallet::Wallet wallet) { _adopt(std::move(wallet)); }, _corrupt);
    } else {
        next = _makeShell(_wallet, _store, [this] { _wiped(); });
    }
    QPointer<QWidget> previous = _current;
    _stack->addWidget(next);
    _stack->setCurrentWidget(next);
    _current = next;
    // The old screen may be the one whose button brought us here.
    if (previous) {
        _stack->removeWidget(previous);
        previous->hide();
        previous->deleteLater();
    }
}

void WalletGate::_adopt(wallet::Wallet wallet)
{
    _wallet = std::make_shared<const wallet::Wallet>(std::move(wallet));
    _corrupt = false;
    _show();
}

void WalletGate::_wiped()
{
    _wallet.reset();
    _corrupt = false;
    _unreadable = false;
    _show();
}

} // namespace tamsel::ui
