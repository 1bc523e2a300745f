// The Mine destination: whether and where the miner runs, its live figures
// with the hash-rate trend, the mining errors, the start and stop button, the
// CPU limit, and the mined blocks. Everything shown comes from the miner
// controller and the block history; the page holds no mining logic.
#pragma once

#include "ui/hashrate_chart.h"

#include "mining/block_history.h"
#include "mining/controller.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QSlider;

namespace tamsel::ui {

class ErrorLabel;

// The CPU slider: 10 to 100 % in steps of 5.
inline constexpr int kCpuSliderMin = 10;
inline constexpr int kCpuSliderMax = 100;
inline constexpr int kCpuSliderStep = 5;
// A change made with the keyboard or the wheel is saved once it has rested this long.
inline constexpr int kCpuKeyCommitDelayMs = 700;
inline constexpr int kMineColumnMaxWidth = 640;

class MinePage : public QWidget {
    Q_OBJECT
public:
    // Both must outlive the page; the history is shared with its card.
    MinePage(mining::MinerController &controller, std::shared_ptr<mining::BlockHistory> history,
             HashrateTrend::Clock clock = {}, QWidget *parent = nullptr);

    HashrateTrend &trend() { return *_trend; }
    QSlider *cpuSlider() const { return _slider; }

    static QString _hashrateText(double hashesPerSecond);
    static QString _sharesLine(const std::optional<mining::MinerMode> &mode, std::int64_t accepted,
                               std::int64_t rejected);
    static QString _threadsLine(int threads, double duty);

private:
    QWidget *_statusCard();
    QWidget *_cpuCard();
    void recordTrend();
    void redraw();
    void redrawCpu();
    void onButton();
    void onSliderMoved(int value);
    void onSliderReleased();
    void onSliderValueChanged(int value);
    void commitCpu(int percent);
    // Runs a controller call nobody waits for; its failure is shown on the page.
    void run(QCoro::Task<> task, QString failurePrefix);

    QPointer<mining::MinerController> _controller;
    HashrateTrend *_trend;
    std::optional<int> _dragValue;
    std::optional<QString> _actionError;
    QTimer _keyCommit;
    bool _settingSlider = false;

    QLabel *_state;
    QLabel *_mode;
    QLabel *_poolNote;
    QLabel *_fellBack;
    QLabel *_hashrate;
    QWidget *_trendBox;
    QLabel *_peak;
    QLabel *_height;
    QLabel *_shares;
    QLabel *_threads;
    QLabel *_status;
    ErrorLabel *_engineError;
    ErrorLabel *_startError;
    ErrorLabel *_callError;
    QPushButton *_button;

    QLabel *_cpuTitle;
    QSlider *_slider;
    QLabel *_cpuValue;
};

} // namespace tamsel::ui
