#include "ui/progress_indicators.h"

#include "ui/theme.h"

#include <QPainter>

#include <cmath>

namespace tamsel::ui {

namespace {

// How long the stripe takes to cross the bar, and the circle to turn once.
constexpr double kBarCycleMs = 1600.0;
constexpr double kSpinCycleMs = 1000.0;
// The stripe's share of the bar's width, and the arc's share of the circle.
constexpr double kStripeShare = 0.35;
constexpr int kArcSpanDegrees = 270;
constexpr qreal kSpinnerStroke = 2.5;

void runWhileShown(QTimer &frames, QElapsedTimer &clock, QWidget *owner)
{
    frames.setInterval(kAnimationFrameMs);
    QObject::connect(&frames, &QTimer::timeout, owner, qOverload<>(&QWidget::update));
    clock.start();
}

} // namespace

BusyBar::BusyBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(kBusyBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Loading"));
    runWhileShown(_frames, _clock, this);
}

void BusyBar::showEvent(QShowEvent *event)
{
    _clock.restart();
    _frames.start();
    QWidget::showEvent(event);
}

void BusyBar::hideEvent(QHideEvent *event)
{
    _frames.stop();
    QWidget::hideEvent(event);
}

void BusyBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF track = rect();
    painter.fillRect(track, QColor(color::surfaceContainerHighest));
    // The stripe enters from the left and leaves on the right.
    const double phase = std::fmod(double(_clock.elapsed()), kBarCycleMs) / kBarCycleMs;
    const double stripe = track.width() * kStripeShare;
    const double left = -stripe + phase * (track.width() + stripe);
    painter.fillRect(QRectF(left, 0, stripe, track.height()).intersected(track), QColor(color::primary));
}

Spinner::Spinner(QColor color, QWidget *parent) : QWidget(parent), _color(color)
{
    setFixedSize(kSpinnerSize, kSpinnerSize);
    setAccessibleName(QStringLiteral("Working"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    runWhileShown(_frames, _clock, this);
}

void Spinner::showEvent(QShowEvent *event)
{
    _clock.restart();
    _frames.start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent *event)
{
    _frames.stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(_color, kSpinnerStroke, Qt::SolidLine, Qt::RoundCap));
    const qreal inset = kSpinnerStroke;
    const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const double phase = std::fmod(double(_clock.elapsed()), kSpinCycleMs) / kSpinCycleMs;
    // drawArc counts in sixteenths of a degree, anticlockwise; the arc turns clockwise.
    const int start = int(-phase * 360.0 * 16);
    painter.drawArc(circle, start, kArcSpanDegrees * 16);
}

} // namespace tamsel::ui
