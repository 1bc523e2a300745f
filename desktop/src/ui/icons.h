// The application's icons, drawn from vector paths on a 24-unit grid so they
// stay sharp at every display scale.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace tamsel::ui {

enum class Icon {
    Warning,       // warning triangle with an exclamation mark
    LockOutline,   // padlock, outlined
    WalletOutline,
    WalletFilled,
    ChipOutline,   // processor chip
    ChipFilled,
    GearOutline,
    GearFilled,
    Copy,          // two overlapping sheets
    Refresh,       // circular arrow
    Send,          // paper plane
    ArrowBack,     // left arrow of a page's title bar
};

// The icon drawn in one colour at a logical size for a device pixel ratio.
QPixmap iconPixmap(Icon icon, QColor color, int logicalSize, qreal devicePixelRatio);

// The icon as a QIcon, rendered on demand at the size and scale asked for.
QIcon makeIcon(Icon icon, QColor color);

} // namespace tamsel::ui
