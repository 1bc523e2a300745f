/*
 * Builds each icon as one closed shape in grid units and fills it with a single colour. pathOf()
 * picks the shape and paintIcon() scales it into the target rectangle; both the direct pixmap
 * function and the QIcon engine end there. Since shapes are only filled, outlines are made by
 * subtracting an inner path from an outer one or by turning a stroke into a path. Nothing is
 * cached here, so each request builds the path again.
 */
#include "ui/icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace tamsel::ui {

namespace {

constexpr qreal kGrid = 24.0;
constexpr qreal kStroke = 2.0;

QPainterPath roundedRect(qreal x, qreal y, qreal w, qreal h, qreal r)
{
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

// Outline of a shape given as its outer path minus its inner path.
QPainterPath ring(const QPainterPath &outer, const QPainterPath &inner)
{
    return outer.subtracted(inner);
}

// The exclamation mark is cut out of the triangle, so the background shows through it and no
// second colour is needed.
QPainterPath warning()
{
    QPainterPath tri;
    tri.moveTo(12, 2.5);
    tri.lineTo(23, 21.5);
    tri.lineTo(1, 21.5);
    tri.closeSubpath();
    QPainterPath mark;
    mark.addRoundedRect(QRectF(10.8, 8.5, 2.4, 7), 1, 1);
    mark.addEllipse(QPointF(12, 18.2), 1.4, 1.4);
    return tri.subtracted(mark);
}

QPainterPath lockOutline()
{
    QPainterPath body = ring(roundedRect(4, 10, 16, 12, 2), roundedRect(6, 12, 12, 8, 1));
    QPainterPath shackle;
    shackle.moveTo(7, 10);
    shackle.lineTo(7, 7);
    // Angles count anticlockwise from the right, so starting at 180 with a sweep of -180 runs from
    // the left point (7, 7) over the top to (17, 7), where the right leg begins.
    shackle.arcTo(QRectF(7, 2, 10, 10), 180, -180);
    shackle.lineTo(17, 10);
    QPainterPathStroker stroker;
    stroker.setWidth(kStroke);
    stroker.setCapStyle(Qt::FlatCap);
    QPainterPath keyhole;
    keyhole.addEllipse(QPointF(12, 16), 1.6, 1.6);
    // The shackle is an open line, which a fill would close into a solid area; the stroker turns
    // it into a band two units wide first.
    return body.united(stroker.createStroke(shackle)).united(keyhole);
}

QPainterPath wallet(bool filled)
{
    const QPainterPath outer = roundedRect(2, 4, 20, 16, 2.5);
    QPainterPath clasp = roundedRect(13, 9, 10, 6, 1.5);
    QPainterPath dot;
    dot.addEllipse(QPointF(16.5, 12), 1.4, 1.4);
    // The filled form cuts only a one-unit frame for the clasp and a dot inside it, leaving the
    // rest of the body solid.
    if (filled)
        return outer.subtracted(clasp.subtracted(roundedRect(14, 10, 8, 4, 1))).subtracted(dot);
    const QPainterPath shell = ring(outer, roundedRect(4, 6, 16, 12, 1));
    QPainterPath claspRing = ring(clasp, roundedRect(15, 11, 6, 2, 0.5));
    // The order matters: the strip at the right edge is cut after the clasp is joined, so it opens
    // the clasp too, and the dot is added last.
    return shell.united(claspRing).subtracted(roundedRect(21, 10, 2, 4, 0)).united(dot);
}

QPainterPath chipPins()
{
    QPainterPath pins;
    // Three pins per side, centred on 8, 12 and 16. They run from 1.5 to 4.5 and from 19.5 to
    // 22.5, so they just meet the body's edges.
    for (qreal at : {8.0, 12.0, 16.0}) {
        pins.addRect(QRectF(at - 0.9, 1.5, 1.8, 3));
        pins.addRect(QRectF(at - 0.9, 19.5, 1.8, 3));
        pins.addRect(QRectF(1.5, at - 0.9, 3, 1.8));
        pins.addRect(QRectF(19.5, at - 0.9, 3, 1.8));
    }
    return pins;
}

QPainterPath chip(bool filled)
{
    const QPainterPath body = roundedRect(4.5, 4.5, 15, 15, 2);
    const QPainterPath core = roundedRect(9, 9, 6, 6, 0.8);
    // Filled, a one-unit groove separates the core from the body; outlined, the core stands alone
    // inside a frame two units thick.
    QPainterPath shape = filled ? body.subtracted(ring(roundedRect(8, 8, 8, 8, 1), core))
                                : ring(body, roundedRect(6.5, 6.5, 11, 11, 1)).united(core);
    return shape.united(chipPins());
}

QPainterPath gear(bool filled)
{
    constexpr int kTeeth = 8;
    QPainterPath outline;
    const QPointF c(12, 12);
    const qreal outerR = 10.5, innerR = 8.0;
    for (int i = 0; i < kTeeth * 4; ++i) {
        // Each tooth: rise, top, fall, valley.
        const qreal angle = (i * 2 * M_PI) / (kTeeth * 4) - M_PI / (kTeeth * 4);
        // Four points make one tooth, so 8 teeth take 32 points at 11.25 degrees each. Points 1
        // and 2 of each four lie on the outer radius, points 0 and 3 on the inner one.
        const qreal r = (i % 4 == 1 || i % 4 == 2) ? outerR : innerR;
        const QPointF pt(c.x() + r * qCos(angle), c.y() + r * qSin(angle));
        if (i == 0)
            outline.moveTo(pt);
        else
            outline.lineTo(pt);
    }
    outline.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, 3.2, 3.2);
    if (filled)
        return outline.subtracted(hole);
    QPainterPath inner;
    inner.addEllipse(c, 6.2, 6.2);
    QPainterPath hub;
    hub.addEllipse(c, 4.6, 4.6);
    // The hub ring is joined after the disc of radius 6.2 is removed; the other way round, the
    // disc would erase it.
    return outline.subtracted(inner).united(hub.subtracted(hole));
}

QPainterPath copy()
{
    const QPainterPath back = ring(roundedRect(3, 2, 13, 15, 2), roundedRect(5, 4, 9, 11, 1));
    const QPainterPath front = roundedRect(8, 7, 13, 15, 2);
    // The whole front sheet is removed from the back one first, otherwise the back's lines would
    // show through the hollow front.
    return back.subtracted(front).united(ring(front, roundedRect(10, 9, 9, 11, 1)));
}

QPainterPath refresh()
{
    // Three quarters of a circle, open at the top right, with an arrow head.
    QPainterPath arc;
    // Moves to the start of the arc first, since arcTo() joins the current position to the arc
    // with a straight line. The start, near (17.7, 6.3), is the middle of the arrow head's long
    // side.
    arc.arcMoveTo(QRectF(4, 4, 16, 16), 45);
    arc.arcTo(QRectF(4, 4, 16, 16), 45, 280);
    QPainterPathStroker stroker;
    stroker.setWidth(kStroke);
    stroker.setCapStyle(Qt::FlatCap);
    QPainterPath head;
    head.moveTo(21, 3);
    head.lineTo(21, 10.5);
    head.lineTo(13.5, 10.5);
    head.closeSubpath();
    return stroker.createStroke(arc).united(head);
}

QPainterPath send()
{
    QPainterPath plane;
    plane.moveTo(2.5, 3);
    plane.lineTo(22, 12);
    plane.lineTo(2.5, 21);
    plane.lineTo(2.5, 14);
    plane.lineTo(14, 12);
    plane.lineTo(2.5, 10);
    plane.closeSubpath();
    return plane;
}

QPainterPath arrowBack()
{
    QPainterPath shaft;
    shaft.addRect(QRectF(6, 11, 14, 2));
    QPainterPath head;
    head.moveTo(4, 12);
    head.lineTo(11.5, 4.5);
    head.lineTo(12.9, 5.9);
    head.lineTo(6.8, 12);
    head.lineTo(12.9, 18.1);
    head.lineTo(11.5, 19.5);
    head.closeSubpath();
    return shaft.united(head);
}

QPainterPath pathOf(Icon icon)
{
    switch (icon) {
    case Icon::Warning: return warning();
    case Icon::LockOutline: return lockOutline();
    case Icon::WalletOutline: return wallet(false);
    case Icon::WalletFilled: return wallet(true);
    case Icon::ChipOutline: return chip(false);
    case Icon::ChipFilled: return chip(true);
    case Icon::GearOutline: return gear(false);
    case Icon::GearFilled: return gear(true);
    case Icon::Copy: return copy();
    case Icon::Refresh: return refresh();
    case Icon::Send: return send();
    case Icon::ArrowBack: return arrowBack();
    }
    // Reached only by a value outside the enumeration; the empty path then draws nothing.
    return {};
}

void paintIcon(QPainter &painter, const QRectF &rect, Icon icon, QColor color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    // Width and height scale separately, so a rectangle that is not square stretches the icon. At
    // 48 by 48 the factor is 2 and a two-unit stroke becomes 4 wide.
    painter.scale(rect.width() / kGrid, rect.height() / kGrid);
    QPainterPath path = pathOf(icon);
    painter.fillPath(path, color);
    painter.restore();
}

// Lets QIcon ask for any size by repainting the path instead of scaling a stored bitmap.
class PathIconEngine : public QIconEngine {
public:
    PathIconEngine(Icon icon, QColor color) : _icon(icon), _color(color) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor c = _color;
        // The disabled look replaces the colour's own alpha with 0.38. Other modes and the on/off
        // state look the same.
        if (mode == QIcon::Disabled)
            c.setAlphaF(0.38);
        paintIcon(*painter, rect, _icon, c);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The size is taken as logical: 16 by 16 at scale 2 gives 32 by 32 pixels, while painting
        // still uses 16 by 16 coordinates because of the pixel ratio.
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine *clone() const override { return new PathIconEngine(_icon, _color); }

private:
    Icon _icon;
    QColor _color;
};

} // namespace

QPixmap iconPixmap(Icon icon, QColor color, int logicalSize, qreal devicePixelRatio)
{
    QPixmap pm(QSize(logicalSize, logicalSize) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined contents, so it must be cleared before the icon is painted over
    // it.
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    paintIcon(painter, QRectF(0, 0, logicalSize, logicalSize), icon, color);
    return pm;
}

QIcon makeIcon(Icon icon, QColor color)
{
    // QIcon takes ownership of the engine.
    return QIcon(new PathIconEngine(icon, color));
}

} // namespace tamsel::ui
