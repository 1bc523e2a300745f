// Whether a page, laid out in the room the smallest window leaves it, needs no
// more width than it has: its columns scroll down, never sideways.
#pragma once

#include "gui_test_util.h"
#include "ui/column.h"

#include <QScrollArea>

namespace tamsel::testing {

// The smallest window is 800 wide; the shell's rail and divider take 89 of it.
inline constexpr int kSmallestWindowWidth = 800;
inline constexpr int kSmallestShellPageWidth = 711;
inline constexpr int kSmallestWindowHeight = 560;

inline void expectColumnsFit(QWidget *window, int width, const char *what)
{
    window->resize(width, kSmallestWindowHeight);
    settle(window);
    EXPECT_LE(window->minimumSizeHint().width(), width) << what;
    for (ui::ScrollColumn *column : window->findChildren<ui::ScrollColumn *>()) {
        if (!column->isVisible())
            continue;
        EXPECT_LE(column->widget()->minimumSizeHint().width(), column->viewport()->width()) << what;
    }
}

} // namespace tamsel::testing
