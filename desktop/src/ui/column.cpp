/*
 * Nests a width-limited content widget in a canvas that the scroll area resizes with its viewport,
 * and leaves the spare space to stretches.
 */
#include "ui/column.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tamsel::ui {

namespace {
constexpr int kOuterMargin = 24;
constexpr int kColumnSpacing = 16;
} // namespace

ScrollColumn::ScrollColumn(int maxWidth, bool centreVertically, QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *canvas = new QWidget;
    auto *outer = new QVBoxLayout(canvas);
    outer->setContentsMargins(kOuterMargin, kOuterMargin, kOuterMargin, kOuterMargin);
    // Shares spare height equally with the stretch added last; without it, all of that height
    // falls below the content.
    if (centreVertically)
        outer->addStretch(1);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *content = new QWidget(canvas);
    content->setMaximumWidth(maxWidth);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    _column = new QVBoxLayout(content);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(kColumnSpacing);
    // At 100 to 1 the content takes nearly all the width until it reaches maxWidth; the surplus
    // then goes to both sides.
    row->addWidget(content, 100);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    setWidget(canvas);
}

} // namespace tamsel::ui
