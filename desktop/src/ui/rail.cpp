/*
 * Draws a checkable button by hand. The enter and leave handlers just record the hover and ask for
 * a repaint; paintEvent then reads the checked, hover and focus state anew and picks pill, icon
 * and label from it.
 */
#include "ui/rail.h"

#include "ui/theme.h"

#include <QPainter>

namespace tamsel::ui {

namespace {
constexpr int kWidth = 80;
constexpr int kHeight = 64;
constexpr QSize kPill{56, 32};
constexpr int kIconSize = 24;
constexpr int kLabelGap = 4;
constexpr int kLabelPixelSize = 12;
} // namespace

RailButton::RailButton(const QString &label, Icon outlined, Icon filled, QWidget *parent)
    : QAbstractButton(parent), _outlined(outlined), _filled(filled)
{
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Tab focus only: a click must not leave focus behind, or the pill would stay painted after
    // the pointer has gone.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(label);
}

QSize RailButton::sizeHint() const
{
    return {kWidth, kHeight};
}

void RailButton::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RailButton::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void RailButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    // At the hinted width of 80 the pill spans x 12 to 68 and y 4 to 36.
    const QRectF pill(QPointF((width() - kPill.width()) / 2.0, 4), QSizeF(kPill));
    if (on || _hovered || hasFocus()) {
        QColor fill(on ? color::secondaryContainer : color::surfaceContainerHigh);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    }
    const QColor iconColor(on ? color::onSecondaryContainer : color::onSurfaceVariant);
    // The pill's centre is then (40, 20), so the icon starts at (28, 8).
    const QRect iconRect(int(pill.center().x()) - kIconSize / 2, int(pill.center().y()) - kIconSize / 2, kIconSize,
                         kIconSize);
    p.drawPixmap(iconRect, iconPixmap(on ? _filled : _outlined, iconColor, kIconSize, devicePixelRatioF()));

    QFont font = this->font();
    font.setPixelSize(kLabelPixelSize);
    font.setWeight(on ? QFont::DemiBold : QFont::Medium);
    p.setFont(font);
    p.setPen(QColor(on ? color::onSurface : color::onSurfaceVariant));
    // Starts at 36 + 4 = 40 and leaves 24 of 64 px for the text.
    const QRect label(0, int(pill.bottom()) + kLabelGap, width(), height() - int(pill.bottom()) - kLabelGap);
    p.drawText(label, Qt::AlignHCenter | Qt::AlignTop, text());
}

} // namespace tamsel::ui
