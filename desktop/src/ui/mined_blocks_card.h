// The most recent mined blocks, newest first: height, time and reward per row.
// The Wallet and Mine pages both show it; it follows the block history.
#pragma once

#include "ui/kit.h"

#include "mining/block_history.h"

#include <memory>

class QVBoxLayout;

namespace tamsel::ui {

// Rows both pages show.
inline constexpr int kMinedBlocksShown = 10;

class MinedBlocksCard : public Card {
    Q_OBJECT
public:
    MinedBlocksCard(std::shared_ptr<mining::BlockHistory> history, int limit, QWidget *parent = nullptr);

    // The rows shown, one widget each (named "blockRow").
    int rowCount() const;

private:
    void redraw();
    QWidget *row(const mining::BlockRecord &record);

    std::shared_ptr<mining::BlockHistory> _history;
    int _limit;
    QVBoxLayout *_rows;
};

} // namespace tamsel::ui
