/*
 * Draws the state of a WalletModel and turns clicks into model calls. The constructor builds the
 * cards and the button bar once, connects the model's change signal to redraw(), and starts the
 * first refresh. After that data flows one way: a button starts a model task, the model emits
 * changed() as it goes, and redraw() copies the whole state into the widgets. The builders store
 * the widget pointers that redraw() uses, so they must have run before its first call.
 */
#include "ui/wallet_page.h"

#include "ui/column.h"
#include "ui/icons.h"
#include "ui/kit.h"
#include "ui/mined_blocks_card.h"
#include "ui/notice_host.h"
#include "ui/progress_indicators.h"
#include "ui/qr_code.h"
#include "ui/text_styles.h"
#include "ui/theme.h"

#include "wallet/amount.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamsel::ui {

namespace {

constexpr int kReceiveGap = 20;
// The action bar under the scrolling column, level with the column's edges.
constexpr int kBarSideMargin = 24;
constexpr int kBarVerticalMargin = 12;

QString tmsl(std::int64_t sat)
{
    return QString::fromStdString(wallet::formatTmsl(sat)) + QStringLiteral(" TMSL");
}

// "Label ........ value" with the value in semi-bold.
QWidget *amountRow(const QString &label, QLabel *&value, const char *valueName, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textLabel(label, nullptr, row), 1);
    // The new label is handed back through the reference, so the caller's member points at it
    // while the row, as its parent, owns it.
    value = new QLabel(row);
    value->setObjectName(QString::fromLatin1(valueName));
    // Keeps a value from being taken for rich text, which QLabel otherwise detects by itself.
    value->setTextFormat(Qt::PlainText);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    makeSemiBold(value);
    layout->addWidget(value);
    return row;
}

// A filled button's icon: dark on the primary colour, and in the disabled
// text colour once the button greys out (a faded dark icon would vanish).
QIcon filledButtonIcon(Icon icon)
{
    constexpr int kIconSize = 18;
    // The same grey as the disabled filled button's text in the style sheet; change both together.
    constexpr QRgb kDisabledText = 0xff6e7573;
    QIcon result;
    // Gives QIcon a pixmap for each state at three scale factors to choose from. With an explicit
    // Disabled pixmap it does not have to derive a greyed one from the normal one.
    for (qreal scale : {1.0, 1.5, 2.0}) {
        result.addPixmap(iconPixmap(icon, QColor(color::onPrimary), kIconSize, scale), QIcon::Normal);
        result.addPixmap(iconPixmap(icon, QColor(kDisabledText), kIconSize, scale), QIcon::Disabled);
    }
    return result;
}

// The coroutine begins running when it is called and carries on after its Task object is
// destroyed, so dropping the task here does not cancel it.
void start(QCoro::Task<> task)
{
    // The model guards every step after a wait; nobody waits for the task.
    Q_UNUSED(task);
}

} // namespace

WalletPage::WalletPage(const QString &address, WalletModel::ApiMaker api,
                       std::shared_ptr<mining::BlockHistory> history, WalletModel::SendAction send, QWidget *parent)
    : QWidget(parent)
{
    // The history is copied here and moved only into the card further down, so this line must stay
    // ahead of that one. Model and card then share one history, and coins recorded by a refresh
    // reach the list.
    _model = new WalletModel(address.toStdString(), std::move(api), history, std::move(send), this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *scroll = new ScrollColumn(kWalletColumnMaxWidth, false, this);
    layout->addWidget(scroll, 1);
    QVBoxLayout *column = scroll->column();
    column->addWidget(buildBalanceCard());
    column->addWidget(buildReceiveCard());
    column->addWidget(new MinedBlocksCard(std::move(history), kMinedBlocksShown, this));
    column->addStretch(1);
    // The buttons come last and stay in view however far the column scrolls.
    auto *divider = new QFrame(this);
    setRole(divider, "divider");
    divider->setFixedHeight(1);
    layout->addWidget(divider);
    layout->addWidget(buildButtons());

    // The order matters. Connecting first means the changed() that _refresh() emits before its
    // first wait already shows the progress bar, and the direct redraw() puts the widgets into the
    // "no report yet" state beforehand.
    connect(_model, &WalletModel::changed, this, &WalletPage::redraw);
    redraw();
    start(_model->_refresh());
}

QWidget *WalletPage::buildBalanceCard()
{
    auto *card = new Card(QStringLiteral("Spendable balance"), this);
    card->setObjectName(QStringLiteral("balanceCard"));
    setRole(card->titleLabel(), "subtitle");
    QVBoxLayout *body = card->body();

    _spendable = textLabel(QString(), "headline", card);
    _spendable->setObjectName(QStringLiteral("spendableAmount"));
    body->addWidget(_spendable);

    // Groups the rows that mean nothing without a report, so that redraw() can hide them with one
    // call. The warning, error line and progress bar are added to the card itself, because a first
    // refresh that is running or has failed must be visible too.
    _reportRows = new QWidget(card);
    auto *rows = new QVBoxLayout(_reportRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(amountRow(QStringLiteral("Maturing (mined, locked)"), _maturing, "maturingAmount", _reportRows));
    rows->addWidget(amountRow(QStringLiteral("Total"), _total, "totalAmount", _reportRows));
    _unlock = textLabel(QString(), "small", _reportRows);
    _unlock->setObjectName(QStringLiteral("unlockLine"));
    rows->addWidget(_unlock);
    _height = textLabel(QString(), "small", _reportRows);
    _height->setObjectName(QStringLiteral("chainHeight"));
    rows->addWidget(_height);
    QLabel *note = textLabel(
        QStringLiteral("Balance and height come from the API server. This computer has no chain of its own, so these "
                       "numbers are a report, not proof \u2014 confirm large amounts in the block explorer."),
        "small", _reportRows);
    note->setObjectName(QStringLiteral("reportNote"));
    rows->addWidget(note);
    body->addWidget(_reportRows);

    _warning = new WarningLine(QString(), card);
    _warning->setObjectName(QStringLiteral("balanceWarning"));
    setRole(_warning->textLabel(), "error");
    body->addWidget(_warning);

    _error = new ErrorLabel(card);
    _error->setObjectName(QStringLiteral("walletError"));
    body->addWidget(_error);

    _progress = new BusyBar(card);
    _progress->setObjectName(QStringLiteral("refreshProgress"));
    body->addWidget(_progress);
    return card;
}

QWidget *WalletPage::buildReceiveCard()
{
    auto *card = new Card(QString(), this);
    card->setObjectName(QStringLiteral("receiveCard"));
    // The heading is placed beside the QR code instead, so the card's own empty title must not
    // take up space.
    card->titleLabel()->hide();
    auto *row = new QHBoxLayout;
    row->setSpacing(kReceiveGap);
    _qr = new QrCodeView(card);
    _qr->setObjectName(QStringLiteral("addressQr"));
    // The model's address is constant, so the code and the label below are filled once and
    // redraw() leaves them alone.
    _qr->setText(QString::fromStdString(_model->address()));
    row->addWidget(_qr, 0, Qt::AlignTop);

    auto *side = new QVBoxLayout;
    side->addWidget(textLabel(QStringLiteral("Receive"), "cardTitle", card));
    QLabel *address = textLabel(QString::fromStdString(_model->address()), nullptr, card);
    address->setObjectName(QStringLiteral("receiveAddress"));
    makeMonospaceSelectable(address);
    side->addWidget(address);
    QPushButton *copy = outlinedButton(QStringLiteral("Copy"), card);
    copy->setObjectName(QStringLiteral("copyAddressButton"));
    copy->setIcon(makeIcon(Icon::Copy, QColor(color::primary)));
    connect(copy, &QPushButton::clicked, this, &WalletPage::copyAddress);
    side->addWidget(copy, 0, Qt::AlignLeft);
    side->addStretch(1);
    row->addLayout(side, 1);
    card->body()->addLayout(row);
    return card;
}

QWidget *WalletPage::buildButtons()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("walletActions"));
    auto *outer = new QHBoxLayout(bar);
    outer->setContentsMargins(kBarSideMargin, kBarVerticalMargin, kBarSideMargin, kBarVerticalMargin);
    outer->addStretch(1);
    auto *content = new QWidget(bar);
    content->setMaximumWidth(kWalletColumnMaxWidth);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    // The stretch factors 1, 100 and 1 give the content nearly all the width: of 510 px it gets
    // about 500. Once it reaches its maximum width, the two outer stretches share the rest equally
    // and keep it centred.
    outer->addWidget(content, 100);
    outer->addStretch(1);
    _refreshButton = outlinedButton(QStringLiteral("Refresh"), content);
    _refreshButton->setObjectName(QStringLiteral("refreshButton"));
    _refreshButton->setIcon(makeIcon(Icon::Refresh, QColor(color::primary)));
    // A refresh requested while another runs is not lost; the model notes it and runs one more
    // afterwards.
    connect(_refreshButton, &QPushButton::clicked, this, [this] { start(_model->_refresh()); });
    row->addWidget(_refreshButton);
    _sendButton = filledButton(QStringLiteral("Send"), content);
    _sendButton->setObjectName(QStringLiteral("sendButton"));
    _sendButton->setIcon(filledButtonIcon(Icon::Send));
    connect(_sendButton, &QPushButton::clicked, this, [this] { start(_model->send()); });
    row->addWidget(_sendButton);
    row->addStretch(1);
    return bar;
}

// Sets every changing widget from the model on each call and keeps no state of its own, so it may
// run at any time and any number of times. After a failed refresh the model still holds the last
// good report, so the old amounts stay visible next to the error.
void WalletPage::redraw()
{
    const std::optional<api::BalanceInfo> &report = _model->report();
    _spendable->setText(tmsl(report ? report->spendableSat() : 0));
    _reportRows->setVisible(report.has_value());
    if (report) {
        const std::int64_t maturing = report->immatureSat();
        _maturing->setText(tmsl(maturing));
        _total->setText(tmsl(report->confirmedSat()));
        const std::optional<std::int64_t> next = report->nextUnlockConfirmations();
        _unlock->setVisible(maturing > 0 && next);
        // The same condition guards the dereference of next. With 20 blocks to go, 20 * 10 / 60 is
        // 3.33 hours, so the line ends in "next in about 20 blocks (~3 hours)."; 5 blocks give
        // "under an hour".
        if (maturing > 0 && next)
            _unlock->setText(QStringLiteral("Mined coins unlock after 100 confirmations \u2014 next in about ")
                             + QString::number(*next) + QStringLiteral(" blocks (")
                             + WalletModel::_roughHours(*next) + QStringLiteral(")."));
        _height->setText(QStringLiteral("Chain height ") + QString::number(report->height));
    }
    // A report with a problem is still shown, with this warning beside it, while canSend() keeps
    // the Send button disabled.
    const std::optional<QString> &problem = _model->problem();
    _warning->setVisible(problem.has_value());
    if (problem)
        _warning->textLabel()->setText(
            QStringLiteral("The server's answer does not add up: ") + *problem
            + QStringLiteral(". Do not trust this balance, and do not send from it \u2014 a payment built on these "
                             "coins would be rejected by the network."));
    _error->setError(_model->errorLine());
    // Loading lasts until the block history has been reloaded too, so the bar can still be
    // showing, and Refresh still be disabled, after new amounts or an error have appeared. Sending
    // does not depend on loading: it needs a report without a problem and no send in progress.
    _progress->setVisible(_model->loading());
    _refreshButton->setEnabled(_model->canRefresh());
    _sendButton->setEnabled(_model->canSend());
}

void WalletPage::copyAddress()
{
    // Taken from the model rather than the label, so a partial selection there has no effect.
    QGuiApplication::clipboard()->setText(QString::fromStdString(_model->address()));
    NoticeHost::show(this, QStringLiteral("Address copied"));
}

} // namespace tamsel::ui
