/*
 * Shows read-only text at its full height instead of scrolling it. Both setText and each resize
 * end in fitHeight, which lays out a copy of the document at the current width and fixes the
 * widget's height to the result.
 */
#include "ui/selectable_text.h"

#include <QTextDocument>

#include <cmath>
#include <memory>

namespace tamsel::ui {

namespace {
// Wide enough for a few characters before the first break.
constexpr int kMinimumWidth = 80;
} // namespace

SelectableText::SelectableText(QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAnywhere);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // The default margin would add to the measured height.
    document()->setDocumentMargin(0);
    setStyleSheet(QStringLiteral(
        R"(QTextEdit { background: transparent; border: none; font-size: 13px; font-family: "DejaVu Sans Mono", "Consolas", monospace; })"));
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Hides the non-virtual QTextEdit::setText; a call through a QTextEdit pointer would skip the
// height fit.
void SelectableText::setText(const QString &text)
{
    setPlainText(text);
    fitHeight();
}

int SelectableText::heightFor(int width) const
{
    // setTextWidth on the live document would disturb the text being shown, so a copy is measured.
    std::unique_ptr<QTextDocument> measured(document()->clone());
    measured->setDefaultFont(font());
    measured->setTextWidth(width);
    return int(std::ceil(measured->size().height()));
}

QSize SelectableText::sizeHint() const
{
    const int width = qMax(kMinimumWidth, int(std::ceil(document()->idealWidth())));
    return {width, heightFor(width)};
}

QSize SelectableText::minimumSizeHint() const
{
    return {kMinimumWidth, height()};
}

void SelectableText::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    fitHeight();
}

void SelectableText::fitHeight()
{
    // The height follows the width: a narrower place takes more lines.
    const int width = viewport()->width() > 0 ? viewport()->width() : sizeHint().width();
    const int wanted = heightFor(width);
    // Fixing the height causes another resize event, which leads back here; the comparison ends
    // that loop.
    if (wanted != height())
        setFixedHeight(wanted);
}

} // namespace tamsel::ui
