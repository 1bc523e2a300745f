/*
 * Keeps a time-limited list of hash rate samples and paints it as a line. Samples and pauses enter
 * through add() and pause(), are stamped with the clock, trimmed to the window and announced by
 * changed(), which schedules a repaint. The chart holds only a reference to the trend, so the
 * trend must outlive it, and each paint reads points, peak and time afresh.
 */
#include "ui/hashrate_chart.h"

#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tamsel::ui {

namespace {

// Room above the highest point, so the line never touches the top edge.
constexpr double kHeadroom = 1.2;
constexpr qreal kLineWidth = 2.0;
constexpr qreal kDotRadius = 2.5;
constexpr int kFillAlpha = 48;
constexpr qreal kInset = 2.0;

} // namespace

HashrateTrend::HashrateTrend(Clock clock, QObject *parent)
    : QObject(parent), _clock(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now))
{
}

void HashrateTrend::setClock(Clock clock)
{
    // Points already stored keep their old stamps, so dropOld() judges them by the new clock at
    // once.
    _clock = clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now);
    dropOld();
    emit changed();
}

void HashrateTrend::add(double hashesPerSecond)
{
    if (!std::isfinite(hashesPerSecond))
        return;
    // A negative rate becomes 0, which is still a point on the base line and not a break like
    // std::nullopt.
    _points.push_back({_clock(), std::max(hashesPerSecond, 0.0)});
    dropOld();
    emit changed();
}

void HashrateTrend::pause()
{
    // Repeated calls leave a single break, and an empty trend gets none, so callers may report a
    // stop more than once.
    if (_points.empty() || !_points.back().hashesPerSecond)
        return;
    _points.push_back({_clock(), std::nullopt});
    dropOld();
    emit changed();
}

double HashrateTrend::peak() const
{
    double peak = 0;
    for (const Point &point : _points)
        if (point.hashesPerSecond)
            peak = std::max(peak, *point.hashesPerSecond);
    return peak;
}

void HashrateTrend::dropOld()
{
    // Trimming from the front relies on stamps in rising order. A point exactly ten minutes old is
    // kept.
    const auto oldest = _clock() - kHashrateWindow;
    while (!_points.empty() && _points.front().at < oldest)
        _points.pop_front();
    // A stretch never begins with a break.
    while (!_points.empty() && !_points.front().hashesPerSecond)
        _points.pop_front();
}

HashrateChart::HashrateChart(HashrateTrend &trend, QWidget *parent) : QWidget(parent), _trend(trend)
{
    setMinimumHeight(kHashrateChartHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Hash rate over the last 10 minutes"));
    connect(&_trend, &HashrateTrend::changed, this, qOverload<>(&QWidget::update));
}

void HashrateChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
    painter.setPen(QPen(QColor(color::outlineVariant), 1));
    painter.drawLine(area.bottomLeft(), area.bottomRight());

    // The floor of 1 avoids a division by zero when all rates are 0. A peak of 100 gives a top of
    // 120, so it is drawn at five sixths of the height.
    const double top = std::max(_trend.peak() * kHeadroom, 1.0);
    const auto now = _trend.now();
    const double span = std::chrono::duration<double>(kHashrateWindow).count();
    const auto place = [&](const HashrateTrend::Point &point) {
        // Points are dropped only when the trend changes, so one may be past the window at paint
        // time; the clamp holds it at the left edge. Over 600 seconds, an age of 150 lies a
        // quarter of the width from the right.
        const double age = std::chrono::duration<double>(now - point.at).count();
        const double x = area.right() - std::clamp(age / span, 0.0, 1.0) * area.width();
        const double y = area.bottom() - (*point.hashesPerSecond / top) * area.height();
        return QPointF(x, y);
    };

    // Each stretch between pauses is one line with a soft fill under it.
    std::vector<std::vector<QPointF>> stretches(1);
    for (const HashrateTrend::Point &point : _trend.points()) {
        if (!point.hashesPerSecond) {
            stretches.emplace_back();
            continue;
        }
        stretches.back().push_back(place(point));
    }
    QColor line(color::primary);
    QColor fill(color::primary);
    fill.setAlpha(kFillAlpha);
    for (const std::vector<QPointF> &stretch : stretches) {
        if (stretch.empty())
            continue;
        // A lone point has no line to stroke, so it is shown as a dot.
        if (stretch.size() == 1) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(line);
            painter.drawEllipse(stretch.front(), kDotRadius, kDotRadius);
            continue;
        }
        QPainterPath path(stretch.front());
        for (std::size_t i = 1; i < stretch.size(); ++i)
            path.lineTo(stretch[i]);
        QPainterPath under = path;
        under.lineTo(stretch.back().x(), area.bottom());
        under.lineTo(stretch.front().x(), area.bottom());
        under.closeSubpath();
        painter.fillPath(under, fill);
        painter.setPen(QPen(line, kLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
}

} // namespace tamsel::ui
