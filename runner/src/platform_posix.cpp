#include "platform.h"

namespace tamsel::runner {

// Libraries come from the loader's usual paths and the program keeps its
// terminal's streams as they are.
void prepareProcess() {}

QStringList commandLineArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The desktop's window manager draws the title bar here.
void followSystemTitleBarTheme(QWidget *) {}

} // namespace tamsel::runner
