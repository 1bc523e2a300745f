/*
 * Places items from left to right at their size hints and starts a new line when the next one
 * would cross the right edge. Measuring and placing share one routine, so the height reported for
 * a width matches the lines that setGeometry() produces.
 */
#include "ui/flow_layout.h"

#include <QWidget>

namespace tamsel::ui {

FlowLayout::FlowLayout(QWidget *parent, int spacing) : QLayout(parent), _gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // Deletes the layout items; a widget held by an item belongs to its parent widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

int FlowLayout::count() const
{
    return int(_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // value() gives null for an index out of range, which ends a caller's loop over the items.
    return _items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= _items.size())
        return nullptr;
    return _items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // The widest and the tallest item set the minimum, as a narrow layout can put one item on each
    // line.
    QSize size;
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : _items) {
        const QSize hint = item->sizeHint();
        // The first item of a line stays there even when it is too wide. right() is x + width - 1,
        // hence the + 1: in a width of 100 with gap 8, items of 40 and 52 fit exactly (48 + 52),
        // while 53 wraps.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + _gap;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + _gap;
        lineHeight = qMax(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}

} // namespace tamsel::ui
