/*
 * Shows the miner's state and turns button and slider input into controller calls. Data flows one
 * way: the controller's signals feed the trend and trigger redraw(), which sets the labels from
 * the controller's current state. A CPU value still being chosen is held in _dragValue, which
 * overrides the controller's value on screen until it is committed. Calls to the controller are
 * asynchronous and go through run(), which puts a failure into _actionError for the next redraw.
 */
#include "ui/mine_page.h"

#include "ui/column.h"
#include "ui/kit.h"
#include "ui/mined_blocks_card.h"
#include "ui/safe_display.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace tamsel::ui {

namespace {

constexpr double kOneDecimalBelow = 100.0;
constexpr int kCpuValueWidth = 48;
// Room for the slider's round handle above and below its groove.
constexpr int kSliderHeight = 28;

// The theme's hover shade of the primary colour and its disabled grey.
constexpr QRgb kPrimaryHover = 0xff95ddcf;
constexpr QRgb kDisabled = 0xff6e7573;

// The colours are written without alpha, as #rrggbb. The handle is 20 high on a groove of 4, so a
// margin of -8 on each side lets it stick out evenly and stay centred.
QString sliderSheet()
{
    const auto hex = [](QRgb rgb) { return QColor(rgb).name(QColor::HexRgb); };
    return QStringLiteral(
               "QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }"
               "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }"
               "QSlider::handle:horizontal { background: %2; width: 20px; height: 20px; margin: -8px 0;"
               " border-radius: 10px; }"
               "QSlider::handle:horizontal:hover { background: %3; }"
               "QSlider::handle:horizontal:disabled, QSlider::sub-page:horizontal:disabled { background: %4; }")
        .arg(hex(color::surfaceContainerHighest), hex(color::primary), hex(kPrimaryHover), hex(kDisabled));
}

// Rounds to the nearest step counted from the minimum, not from zero. If the minimum were 10 and
// the step 5, 43 would be 6.6 steps, rounded to 7, giving 45. The clamp keeps the result in range
// even when the range is no whole number of steps.
int roundedToStep(int value)
{
    const int steps = int(std::lround(double(value - kCpuSliderMin) / kCpuSliderStep));
    return std::clamp(kCpuSliderMin + steps * kCpuSliderStep, kCpuSliderMin, kCpuSliderMax);
}

// Awaits the task and hands a failure to the callback. The parameters are taken by value so that
// they live in the coroutine's frame after the caller has returned.
QCoro::Task<> reportingFailure(QCoro::Task<> task, QPointer<QObject> page,
                               std::function<void(const std::exception &)> onFailure)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        // The page may have been destroyed during the wait; its failure is then dropped, as the
        // callback would touch a dead widget.
        if (page)
            onFailure(e);
    }
}

} // namespace

// The trend is created before the cards because the status card passes it to the chart. Both cards
// must exist before the first redraw(), which writes to their labels.
MinePage::MinePage(mining::MinerController &controller, std::shared_ptr<mining::BlockHistory> history,
                   HashrateTrend::Clock clock, QWidget *parent)
    : QWidget(parent), _controller(&controller), _trend(new HashrateTrend(std::move(clock), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new ScrollColumn(kMineColumnMaxWidth, false, this);
    layout->addWidget(scroll);
    QVBoxLayout *column = scroll->column();
    column->addWidget(_statusCard());
    column->addWidget(_cpuCard());
    column->addWidget(new MinedBlocksCard(std::move(history), kMinedBlocksShown, this));
    column->addStretch(1);

    // Single-shot with restart: each new key press or wheel step begins the delay again, so a
    // quick series leads to one save.
    _keyCommit.setSingleShot(true);
    _keyCommit.setInterval(kCpuKeyCommitDelayMs);
    // The pending value is taken out and cleared before the commit, so the display goes back to
    // the controller's value. If a slider release has already committed it, nothing is left to do
    // here.
    connect(&_keyCommit, &QTimer::timeout, this, [this] {
        if (_dragValue) {
            const int value = *_dragValue;
            _dragValue.reset();
            commitCpu(value);
        }
    });
    connect(&controller, &mining::MinerController::statsReported, this, &MinePage::recordTrend);
    // The break is added before the redraw, and may be requested on every change while stopped
    // because pause() ignores repeats.
    connect(&controller, &mining::MinerController::changed, this, [this] {
        if (_controller && !_controller->running())
            _trend->pause();
        redraw();
    });
    // A page opened while mining is already under way gets its first point now instead of waiting
    // for the next snapshot.
    recordTrend();
    redraw();
}

QString MinePage::_hashrateText(double hashesPerSecond)
{
    // 99.5 is shown as "99.5 H/s" and 250.7 as "251 H/s".
    const int decimals = (hashesPerSecond < kOneDecimalBelow || std::isnan(hashesPerSecond)) ? 1 : 0;
    return QString::number(hashesPerSecond, 'f', decimals) + QStringLiteral(" H/s");
}

QString MinePage::_sharesLine(const std::optional<mining::MinerMode> &mode, std::int64_t accepted,
                              std::int64_t rejected)
{
    // An absent mode compares unequal to pool, so it gets the same wording as direct mining.
    if (mode == mining::MinerMode::pool)
        return QStringLiteral("Shares: %1 accepted / %2 rejected").arg(accepted).arg(rejected);
    return QStringLiteral("Accepted: %1    Rejected: %2").arg(accepted).arg(rejected);
}

QString MinePage::_threadsLine(int threads, double duty)
{
    // The duty is a fraction: 4 threads at 0.75 read as 4 threads × 75%.
    return QStringLiteral("%1 threads \u00d7 %2%").arg(threads).arg(std::lround(duty * 100.0));
}

QWidget *MinePage::_statusCard()
{
    auto *card = new Card(QStringLiteral("Mining"), this);
    card->setObjectName(QStringLiteral("miningStatusCard"));
    QVBoxLayout *body = card->body();
    // Each call also appends the label to the card, so the order of the calls below is the order
    // on screen. The labels start empty and redraw() fills them.
    const auto label = [card, body](const char *name, const char *role) {
        QLabel *l = textLabel(QString(), role, card);
        l->setObjectName(QString::fromLatin1(name));
        body->addWidget(l);
        return l;
    };
    _state = label("mineState", nullptr);
    _mode = label("mineMode", nullptr);
    _poolNote = label("poolNote", "small");
    _poolNote->setText(QStringLiteral("Shares only set your difficulty. Blocks are what pay \u2014 and they pay this "
                                      "wallet in full."));
    _fellBack = label("fellBackNote", "small");
    _fellBack->setText(
        QStringLiteral("The public pool could not be reached, so this is mining through the server instead."));
    _hashrate = label("hashrateText", "headline");

    _trendBox = new QWidget(card);
    _trendBox->setObjectName(QStringLiteral("hashrateTrend"));
    auto *trend = new QVBoxLayout(_trendBox);
    trend->setContentsMargins(0, 0, 0, 0);
    trend->setSpacing(2);
    auto *chart = new HashrateChart(*_trend, _trendBox);
    chart->setObjectName(QStringLiteral("hashrateChart"));
    trend->addWidget(chart);
    auto *caption = new QHBoxLayout;
    caption->addWidget(textLabel(QStringLiteral("Last 10 minutes"), "small", _trendBox), 1);
    _peak = textLabel(QString(), "small", _trendBox);
    _peak->setObjectName(QStringLiteral("hashratePeak"));
    // textLabel() makes labels expand; this one is set back so that the caption takes the spare
    // width and the peak stays at the right.
    _peak->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    caption->addWidget(_peak);
    trend->addLayout(caption);
    body->addWidget(_trendBox);

    _height = label("workHeight", nullptr);
    _shares = label("sharesLine", nullptr);
    _threads = label("threadsLine", "small");
    _status = label("engineStatus", nullptr);
    // Three separate error lines, since their sources differ and may apply together: the engine's
    // statistics, the controller's last start, and a call made from this page.
    _engineError = new ErrorLabel(card);
    _engineError->setObjectName(QStringLiteral("engineError"));
    body->addWidget(_engineError);
    _startError = new ErrorLabel(card);
    _startError->setObjectName(QStringLiteral("startError"));
    body->addWidget(_startError);
    _callError = new ErrorLabel(card);
    _callError->setObjectName(QStringLiteral("minerCallError"));
    body->addWidget(_callError);

    _button = filledButton(QStringLiteral("Start mining"), card);
    _button->setObjectName(QStringLiteral("mineButton"));
    connect(_button, &QPushButton::clicked, this, &MinePage::onButton);
    body->addWidget(_button, 0, Qt::AlignLeft);
    return card;
}

QWidget *MinePage::_cpuCard()
{
    // The title is empty here because redrawCpu() writes the current percentage into it.
    auto *card = new Card(QString(), this);
    card->setObjectName(QStringLiteral("cpuCard"));
    _cpuTitle = card->titleLabel();
    _cpuTitle->setObjectName(QStringLiteral("cpuTitle"));

    auto *row = new QHBoxLayout;
    _slider = new QSlider(Qt::Horizontal, card);
    _slider->setObjectName(QStringLiteral("cpuSlider"));
    _slider->setRange(kCpuSliderMin, kCpuSliderMax);
    _slider->setSingleStep(kCpuSliderStep);
    _slider->setPageStep(kCpuSliderStep);
    _slider->setTickInterval(kCpuSliderStep);
    _slider->setAccessibleName(QStringLiteral("CPU limit"));
    _slider->setStyleSheet(sliderSheet());
    _slider->setCursor(Qt::PointingHandCursor);
    _slider->setMinimumHeight(kSliderHeight);
    // Connected only after the range is set, because setRange() can move the value and emit
    // valueChanged. That would count as user input, and its handler would use _cpuValue before it
    // exists.
    connect(_slider, &QSlider::sliderMoved, this, &MinePage::onSliderMoved);
    connect(_slider, &QSlider::sliderReleased, this, &MinePage::onSliderReleased);
    connect(_slider, &QSlider::valueChanged, this, &MinePage::onSliderValueChanged);
    row->addWidget(_slider, 1);
    _cpuValue = new QLabel(card);
    _cpuValue->setObjectName(QStringLiteral("cpuValue"));
    _cpuValue->setMinimumWidth(kCpuValueWidth);
    _cpuValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(_cpuValue);
    card->body()->addLayout(row);
    card->body()->addWidget(textLabel(
        QStringLiteral("How much of this computer the miner may use. A change takes effect right away, even while "
                       "mining."),
        "small", card));
    return card;
}

// Safe to repeat at any time, as it rebuilds the display from the current state and keeps no
// record of what was shown before.
void MinePage::redraw()
{
    if (!_controller)
        return;
    const mining::MinerController &c = *_controller;
    const bool running = c.running();
    // Statistics count only while an engine runs.
    const std::optional<mining::MiningStats> stats = running ? c.stats() : std::nullopt;
    const std::optional<mining::MinerMode> mode = running ? c.mode() : std::nullopt;

    _state->setText(running ? QStringLiteral("Mining to this wallet. Blocks you find are listed below, and the coins "
                                             "appear on the Wallet tab.")
                            : QStringLiteral("Not mining."));
    // Without a mode the line is hidden, so its old text may stay in place.
    _mode->setVisible(mode.has_value());
    if (mode == mining::MinerMode::pool)
        _mode->setText(QStringLiteral("Mining to the public pool (") + displaySafe(c.poolLabel())
                       + QStringLiteral(")"));
    else if (mode == mining::MinerMode::direct)
        _mode->setText(QStringLiteral("Mining to this project's server"));
    _poolNote->setVisible(mode == mining::MinerMode::pool);
    _fellBack->setVisible(mode.has_value() && c.fellBack());

    // Statistics can be absent even while running, until a snapshot is there. The page then shows
    // zeros and hides the chart, block height and threads, as it does when stopped.
    if (stats) {
        _hashrate->setText(_hashrateText(stats->hashrate));
        // The peak comes from the trend, so it covers the chart's window and can fall as old
        // points leave.
        _peak->setText(QStringLiteral("peak ") + _hashrateText(_trend->peak()));
        _height->setText(QStringLiteral("Working on block ") + QString::number(stats->height));
        _shares->setText(_sharesLine(mode, stats->accepted, stats->rejected));
        _threads->setText(_threadsLine(stats->threads, stats->duty));
        _status->setVisible(stats->statusText.has_value());
        if (stats->statusText)
            _status->setText(displaySafeUtf8(stats->statusText));
        _engineError->setError(stats->error ? std::optional<QString>(QStringLiteral("Mining engine: ")
                                                                     + displaySafeUtf8(stats->error))
                                            : std::nullopt);
    } else {
        _hashrate->setText(QStringLiteral("0 H/s"));
        _shares->setText(QStringLiteral("Accepted: 0    Rejected: 0"));
        _status->hide();
        _engineError->setError(std::nullopt);
    }
    _trendBox->setVisible(stats.has_value());
    _height->setVisible(stats.has_value());
    _threads->setVisible(stats.has_value());

    _startError->setError(c.lastStartError() ? std::optional<QString>(displaySafe(c.lastStartError()))
                                             : std::nullopt);
    _callError->setError(_actionError);

    // Running is tested before starting, so a running miner can be stopped whatever the starting
    // flag says. Only the time between the two disables the button.
    if (running) {
        _button->setText(QStringLiteral("Stop"));
        _button->setEnabled(true);
    } else if (c.starting()) {
        _button->setText(QStringLiteral("Starting\u2026"));
        _button->setEnabled(false);
    } else {
        _button->setText(QStringLiteral("Start mining"));
        _button->setEnabled(true);
    }
    redrawCpu();
}

void MinePage::recordTrend()
{
    // Each statistics snapshot while mining becomes one point; the controller's
    // other news (a start, a CPU change, a found block) adds none.
    if (_controller && _controller->running() && _controller->stats())
        _trend->add(_controller->stats()->hashrate);
}

void MinePage::redrawCpu()
{
    if (!_controller)
        return;
    // A value not yet committed wins, so a redraw caused by the controller does not throw away
    // what the user is choosing.
    const int v = _dragValue.value_or(_controller->cpuPercent());
    _cpuTitle->setText(QStringLiteral("CPU limit: %1%").arg(v));
    _cpuValue->setText(QStringLiteral("%1%").arg(v));
    // A slider held by the mouse is left alone, or the handle would jump away from the pointer.
    if (!_slider->isSliderDown()) {
        // setValue() emits valueChanged before it returns; the flag tells onSliderValueChanged()
        // that this is no user input. Without it, showing the controller's value would start a
        // save.
        _settingSlider = true;
        // Only the handle is limited to the slider's range; the texts above show the real
        // percentage even when it lies outside.
        _slider->setValue(std::clamp(v, kCpuSliderMin, kCpuSliderMax));
        _settingSlider = false;
    }
}

void MinePage::onButton()
{
    if (!_controller)
        return;
    // Clears the message of an earlier call, so that the redraw below does not show it beside the
    // new attempt.
    _actionError.reset();
    if (_controller->running())
        run(_controller->stop(), QStringLiteral("Mining could not be stopped: "));
    else if (!_controller->starting())
        run(_controller->start(), QStringLiteral("Mining could not start: "));
    redraw();
}

// Also stops a pending keyboard commit, which would otherwise save a value in the middle of the
// drag.
void MinePage::onSliderMoved(int value)
{
    // Only the title and the slider follow a drag; nothing is saved yet.
    _keyCommit.stop();
    _dragValue = roundedToStep(value);
    _settingSlider = true;
    // Snaps the handle to the step during the drag. While the slider is held this emits
    // sliderMoved again, but a rounded value rounds to itself, so the nested call sets the same
    // position and ends there.
    _slider->setSliderPosition(*_dragValue);
    _settingSlider = false;
    redrawCpu();
}

void MinePage::onSliderReleased()
{
    // A press and release without movement sets no drag value, so the slider's own value is the
    // fallback.
    const int value = _dragValue.value_or(_slider->value());
    _dragValue.reset();
    commitCpu(value);
}

void MinePage::onSliderValueChanged(int value)
{
    // A drag is saved on release; keys, the wheel and clicks on the groove
    // are saved once they have come to rest.
    if (_settingSlider || _slider->isSliderDown())
        return;
    // Held as pending until the timer fires, so that redraws in the meantime keep showing it.
    _dragValue = roundedToStep(value);
    redrawCpu();
    _keyCommit.start();
}

// Sends a final percentage to the controller. Both callers clear _dragValue first, so the redraw
// here already reads the controller's value.
void MinePage::commitCpu(int percent)
{
    redrawCpu();
    if (!_controller)
        return;
    _actionError.reset();
    run(_controller->setCpuPercent(percent), QStringLiteral("The CPU limit could not be saved: "));
}

// Starts the task without waiting for it: a QCoro task runs at once and its frame outlives the
// discarded return value. The prefix tells the user which action failed.
void MinePage::run(QCoro::Task<> task, QString failurePrefix)
{
    QPointer<MinePage> self = this;
    reportingFailure(std::move(task), this, [self, failurePrefix](const std::exception &e) {
        // No null check is needed on self, because reportingFailure() tests its pointer to the
        // same page just before calling this.
        self->_actionError = failurePrefix + displaySafeUtf8(std::string(e.what()));
        self->redraw();
    });
}

} // namespace tamsel::ui
