// The application's entry: prepares theme, window channel and wallet store,
// and makes the root screen the runner puts into its window.
#pragma once

#include "app/options.h"
#include "ui/wallet_gate.h"

#include <QWidget>

#include <memory>

class QApplication;

namespace tamsel::app {

class WindowChannel;

// Runs the start-up steps once and yields the root application. Raises when
// there is no safe place for the wallet file or an opt-in file is unusable.
std::unique_ptr<QWidget> startApplication(QApplication &qapp, const AppOptions &options, WindowChannel &channel);

// Makes the main shell for a loaded wallet, with its preferences in prefsFile.
ui::WalletGate::ShellFactory makeShellFactory(QString prefsFile, WindowChannel &channel);

// Adds the CA certificate in the PEM file to the roots every TLS connection
// of this process trusts; the system's roots stay. Raises when the file holds
// no certificate.
void trustExtraCaCertificate(const QString &pemFile);

} // namespace tamsel::app
