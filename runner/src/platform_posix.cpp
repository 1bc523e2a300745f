#include "platform.h"

namespace tamsel::runner {

// Libraries come from the loader's usual paths and the program keeps its
// terminal's streams as they are.
void prepareProcess() {}

// The desktop's window manager draws the title bar here.
void followSystemTitleBarTheme(QWidget *) {}

} // namespace tamsel::runner
