/*
 * Styles labels by appending declarations to the style sheet they already have, so both helpers
 * can be applied to one label.
 */
#include "ui/text_styles.h"

#include <QLabel>

namespace tamsel::ui {

namespace {
// The same monospace families as the phrase chips.
constexpr char kMonospace[] = R"(font-family: "DejaVu Sans Mono", "Consolas", monospace;)";
constexpr char kSemiBold[] = "font-weight: 600;";
} // namespace

void makeSemiBold(QLabel *label)
{
    label->setStyleSheet(label->styleSheet() + QString::fromLatin1(kSemiBold));
}

void makeMonospaceSelectable(QLabel *label)
{
    label->setStyleSheet(label->styleSheet() + QString::fromLatin1(kMonospace));
    // Plain text keeps characters such as "<" visible as they are instead of being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    label->setWordWrap(true);
}

} // namespace tamsel::ui
