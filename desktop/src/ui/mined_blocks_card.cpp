/*
 * Keeps a card's rows in step with the shared block history: the constructor draws once, then each
 * changed signal from the history runs redraw again. redraw throws away all the rows and builds
 * new ones through row, so no row is ever updated in place. The name given to each row widget is
 * what rowCount later searches for.
 */
#include "ui/mined_blocks_card.h"

#include "ui/safe_display.h"
#include "ui/text_styles.h"

#include "wallet/amount.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tamsel::ui {

namespace {
constexpr int kRowSpacing = 8;
constexpr int kColumnGap = 16;
} // namespace

MinedBlocksCard::MinedBlocksCard(std::shared_ptr<mining::BlockHistory> history, int limit, QWidget *parent)
    : Card(QStringLiteral("Mined blocks"), parent), _history(std::move(history)), _limit(limit)
{
    setObjectName(QStringLiteral("minedBlocksCard"));
    _rows = new QVBoxLayout;
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(kRowSpacing);
    body()->addLayout(_rows);
    // The signal only reports later changes, so the direct redraw call after it is what shows the
    // blocks already in the history.
    connect(_history.get(), &mining::BlockHistory::changed, this, &MinedBlocksCard::redraw);
    redraw();
}

int MinedBlocksCard::rowCount() const
{
    // Counting by name leaves out the "Nothing mined yet." label, so an empty history gives 0.
    return int(findChildren<QWidget *>(QStringLiteral("blockRow")).size());
}

void MinedBlocksCard::redraw()
{
    while (QLayoutItem *item = _rows->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so both go. Deleting at once, not
        // later, keeps rowCount from seeing old rows.
        delete item->widget();
        delete item;
    }
    const std::vector<mining::BlockRecord> &records = _history->records();
    if (records.empty()) {
        QLabel *empty = textLabel(QStringLiteral("Nothing mined yet."), nullptr, this);
        empty->setObjectName(QStringLiteral("noBlocksText"));
        _rows->addWidget(empty);
        return;
    }
    // A negative limit becomes 0 before the cast; cast directly, -1 would turn into a huge count.
    // With 3 records and a limit of 10, 3 rows appear.
    const std::size_t shown = std::min(records.size(), std::size_t(std::max(_limit, 0)));
    for (std::size_t i = 0; i < shown; ++i)
        _rows->addWidget(row(records[i]));
}

QWidget *MinedBlocksCard::row(const mining::BlockRecord &record)
{
    auto *line = new QWidget(this);
    line->setObjectName(QStringLiteral("blockRow"));
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kColumnGap);

    QLabel *height = textLabel(QStringLiteral("#") + QString::number(record.height), nullptr, line);
    height->setObjectName(QStringLiteral("blockHeight"));
    height->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    makeSemiBold(height);
    layout->addWidget(height);

    QLabel *time = textLabel(safeBlockTimeUtc(record.time), "small", line);
    time->setObjectName(QStringLiteral("blockTime"));
    // The stretch of 1 gives the time the spare width, which pushes the reward to the right edge.
    layout->addWidget(time, 1);

    QLabel *value = textLabel(QStringLiteral("+") + QString::fromStdString(wallet::formatTmsl(record.value))
                                  + QStringLiteral(" TMSL"),
                              nullptr, line);
    value->setObjectName(QStringLiteral("blockValue"));
    value->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(value);
    return line;
}

} // namespace tamsel::ui
