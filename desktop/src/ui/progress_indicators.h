// Progress without a known end: a thin bar with a sliding stripe, and a small
// spinning circle for a button that is busy. Both animate only while shown.
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace tamsel::ui {

inline constexpr int kBusyBarHeight = 4;
inline constexpr int kSpinnerSize = 18;
// One frame of the animations.
inline constexpr int kAnimationFrameMs = 16;

class BusyBar : public QWidget {
    Q_OBJECT
public:
    explicit BusyBar(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {120, kBusyBarHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer _frames;
    QElapsedTimer _clock;
};

class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QColor color, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {kSpinnerSize, kSpinnerSize}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor _color;
    QTimer _frames;
    QElapsedTimer _clock;
};

} // namespace tamsel::ui
