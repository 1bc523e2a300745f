// The Wallet destination: the balance report with its warnings, the receive
// address as text and QR code, the mined blocks, and the way to the send page.
// Everything it shows comes from its WalletModel; the page only draws.
#pragma once

#include "ui/wallet_model.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tamsel::ui {

class BusyBar;
class ErrorLabel;
class QrCodeView;
class WarningLine;

// The widest the page's column grows.
inline constexpr int kWalletColumnMaxWidth = 640;

class WalletPage : public QWidget {
    Q_OBJECT
public:
    // Refreshes once as it is made.
    WalletPage(const QString &address, WalletModel::ApiMaker api, std::shared_ptr<mining::BlockHistory> history,
               WalletModel::SendAction send, QWidget *parent = nullptr);

    WalletModel *model() const { return _model; }
    void setRefreshSignal(RefreshSignal *signal) { _model->setRefreshSignal(signal); }

    QCoro::Task<> _refresh() { return _model->_refresh(); }

private:
    QWidget *buildBalanceCard();
    QWidget *buildReceiveCard();
    QWidget *buildButtons();
    void redraw();
    void copyAddress();

    WalletModel *_model;

    QLabel *_spendable;
    QWidget *_reportRows;
    QLabel *_maturing;
    QLabel *_total;
    QLabel *_unlock;
    QLabel *_height;
    WarningLine *_warning;
    ErrorLabel *_error;
    BusyBar *_progress;
    QrCodeView *_qr;
    QPushButton *_refreshButton;
    QPushButton *_sendButton;
};

} // namespace tamsel::ui
