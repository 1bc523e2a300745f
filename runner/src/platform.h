// The few things the runner does differently per platform.
#pragma once

#include <QStringList>

class QWidget;

namespace tamsel::runner {

// Before anything else: where libraries may be loaded from, and a console for
// diagnostics when the program was started from one.
void prepareProcess();

// The command-line arguments after the program name, as Unicode text.
QStringList commandLineArguments(int argc, char **argv);

// Follows the system's light or dark app mode in the window's title bar, now
// and whenever the user switches it.
void followSystemTitleBarTheme(QWidget *window);

} // namespace tamsel::runner
