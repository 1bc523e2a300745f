// The hash rate of the last ten minutes as a small line chart: the trend
// keeps one point per statistics snapshot, the chart draws it.
#pragma once

#include <QObject>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

namespace tamsel::ui {

// How far back the chart looks, and its height.
inline constexpr std::chrono::minutes kHashrateWindow{10};
inline constexpr int kHashrateChartHeight = 72;

class HashrateTrend : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Point {
        std::chrono::steady_clock::time_point at;
        // None marks a pause in mining: the line is broken there.
        std::optional<double> hashesPerSecond;
    };

    explicit HashrateTrend(Clock clock = {}, QObject *parent = nullptr);

    // Reads the time from this clock from now on (a recorded session, a test).
    void setClock(Clock clock);

    // One statistics snapshot; a rate that is not a finite number is skipped.
    void add(double hashesPerSecond);
    // Mining stopped; the next snapshot starts a new stretch of line.
    void pause();

    std::chrono::steady_clock::time_point now() const { return _clock(); }
    // The points of the last ten minutes, oldest first.
    const std::deque<Point> &points() const { return _points; }
    // The highest rate among them; 0 when there is none.
    double peak() const;

signals:
    void changed();

private:
    void dropOld();

    Clock _clock;
    std::deque<Point> _points;
};

class HashrateChart : public QWidget {
    Q_OBJECT
public:
    explicit HashrateChart(HashrateTrend &trend, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {320, kHashrateChartHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HashrateTrend &_trend;
};

} // namespace tamsel::ui
