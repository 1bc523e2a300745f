// The send page, shown above the shell: a form for the recipient and amount,
// the review of the payment built and signed here, the broadcast, and what is
// known afterwards (sent, or not confirmed and why). Its title bar's back
// control closes it from any view.
#pragma once

#include "ui/full_page.h"
#include "ui/send_model.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tamsel::ui {

class ErrorLabel;
class SelectableText;
class Spinner;
class WarningLine;

// The widest the page's column grows.
inline constexpr int kSendColumnMaxWidth = 560;

class SendPage : public FullPage {
    Q_OBJECT
public:
    SendPage(std::shared_ptr<const wallet::Wallet> wallet, api::BalanceInfo balance, SendModel::ApiMaker api,
             QWidget *parent = nullptr);

    SendModel *model() const { return _model; }

    void _copyTxid();

private:
    QWidget *buildTitleBar();
    QWidget *buildForm();
    QWidget *_reviewView();
    QWidget *_sentView();
    QWidget *_unresolvedView();
    QWidget *txidBlock(QWidget *parent, SelectableText *&txid);
    void redraw();

    SendModel *_model;

    QWidget *_form;
    QLineEdit *_recipient;
    QLineEdit *_amount;
    QCheckBox *_everything;
    ErrorLabel *_formError;

    QWidget *_review;
    QLabel *_reviewTo;
    QLabel *_reviewAmount;
    QLabel *_reviewFee;
    QLabel *_reviewTotal;
    QPushButton *_reviewBack;
    QPushButton *_confirm;
    Spinner *_confirmSpinner;

    QWidget *_sent;
    SelectableText *_sentTxid;
    WarningLine *_differentId;

    QWidget *_unresolved;
    SelectableText *_unresolvedTxid;
    QLabel *_explanation;
    ErrorLabel *_detail;
    QPushButton *_tryAgain;
};

} // namespace tamsel::ui
