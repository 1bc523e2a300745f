// Shown when the wallet file exists but cannot be opened just now: explains
// why not to start a new wallet, and offers only a retry.
#pragma once

#include <QWidget>

#include <functional>

namespace tamsel::ui {

class UnreadableWalletScreen : public QWidget {
    Q_OBJECT
public:
    explicit UnreadableWalletScreen(std::function<void()> retry, QWidget *parent = nullptr);

private:
    std::function<void()> _retry;
};

} // namespace tamsel::ui
