// The question asked before quitting stops the miner.
#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

namespace tamsel::ui {

inline constexpr char kQuitDialogName[] = "quitDialog";

// Yields true when the user chooses "Quit", or at once when the screen that
// would ask is no longer shown; "Keep mining" and dismissing yield false.
QCoro::Task<bool> confirmQuit(QPointer<QWidget> screen);

} // namespace tamsel::ui
