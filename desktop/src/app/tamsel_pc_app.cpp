/*
 * Builds the root widget, whose margin-free layout holds just the wallet gate.
 */
#include "app/tamsel_pc_app.h"

#include <QVBoxLayout>

namespace tamsel::app {

TamselPcApp::TamselPcApp(std::unique_ptr<WalletStorage> store, ui::WalletGate::ShellFactory makeShell,
                         QWidget *parent)
    : QWidget(parent), _store(std::move(store))
{
    setObjectName(QStringLiteral("tamselPcApp"));
    setWindowTitle(QString::fromLatin1(kApplicationTitle));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Uses the member because the parameter is null after the move; the gate gets a reference, not
    // ownership.
    _gate = new ui::WalletGate(*_store, std::move(makeShell), this);
    layout->addWidget(_gate);
}

} // namespace tamsel::app
