// The root application: holds the wallet store and shows the wallet gate,
// which decides every screen after it.
#pragma once

#include "app/wallet_storage.h"
#include "ui/wallet_gate.h"

#include <QWidget>

#include <memory>

namespace tamsel::app {

inline constexpr char kApplicationTitle[] = "Tamsel";

class TamselPcApp : public QWidget {
    Q_OBJECT
public:
    TamselPcApp(std::unique_ptr<WalletStorage> store, ui::WalletGate::ShellFactory makeShell,
                QWidget *parent = nullptr);

    ui::WalletGate *gate() const { return _gate; }

private:
    std::unique_ptr<WalletStorage> _store;
    ui::WalletGate *_gate;
};

} // namespace tamsel::app
