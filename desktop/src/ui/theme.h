// The application's dark colour scheme and the one style sheet built from it.
#pragma once

#include <QColor>
#include <QString>

class QApplication;
class QPalette;
class QWidget;

namespace tamsel::ui {

// Colour roles of the dark scheme generated from the seed colour #00695C.
namespace color {
inline constexpr QRgb primary = 0xff83d5c5;
inline constexpr QRgb onPrimary = 0xff003730;
inline constexpr QRgb primaryContainer = 0xff005046;
inline constexpr QRgb onPrimaryContainer = 0xff9ff2e1;
inline constexpr QRgb secondary = 0xffb1ccc5;
inline constexpr QRgb onSecondary = 0xff1c3530;
inline constexpr QRgb secondaryContainer = 0xff334b46;
inline constexpr QRgb onSecondaryContainer = 0xffcde8e1;
inline constexpr QRgb tertiary = 0xffaccae5;
inline constexpr QRgb error = 0xffffb4ab;
inline constexpr QRgb onError = 0xff690005;
inline constexpr QRgb errorContainer = 0xff93000a;
inline constexpr QRgb onErrorContainer = 0xffffdad6;
inline constexpr QRgb surface = 0xff0e1513;
inline constexpr QRgb onSurface = 0xffdee4e1;
inline constexpr QRgb surfaceVariant = 0xff3f4946;
inline constexpr QRgb onSurfaceVariant = 0xffbec9c5;
inline constexpr QRgb outline = 0xff899390;
inline constexpr QRgb outlineVariant = 0xff3f4946;
inline constexpr QRgb scrim = 0xff000000;
inline constexpr QRgb inverseSurface = 0xffdee4e1;
inline constexpr QRgb inverseOnSurface = 0xff2b3230;
inline constexpr QRgb inversePrimary = 0xff006b5e;
inline constexpr QRgb surfaceBright = 0xff343b39;
inline constexpr QRgb surfaceContainerLowest = 0xff090f0e;
inline constexpr QRgb surfaceContainerLow = 0xff171d1b;
inline constexpr QRgb surfaceContainer = 0xff1b211f;
inline constexpr QRgb surfaceContainerHigh = 0xff252b2a;
inline constexpr QRgb surfaceContainerHighest = 0xff303634;
} // namespace color

// Widths and sizes shared by the screens, in logical pixels.
inline constexpr int kColumnMaxWidth = 520;
inline constexpr int kPhraseChipsMaxWidth = 320;
inline constexpr int kErrorIconSize = 40;
inline constexpr int kInlineIconSize = 20;

// The dynamic property that picks a widget's look in the style sheet
// ("filled", "outlined", "text", "danger", "title", "small", ...).
inline constexpr char kRoleProperty[] = "role";

// The palette of the dark scheme.

QPalette darkPalette();

// The application-wide style sheet.
QString styleSheet();

// Installs palette, font and style sheet on the application.
void applyTheme(QApplication &app);

// Sets the role property and re-polishes the widget so the style sheet applies.

void setRole(QWidget *widget, const char *role);

} // namespace tamsel::ui
