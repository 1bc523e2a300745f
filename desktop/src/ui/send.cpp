/*
 * Lays out a payment page as four cards in one scrolling column, of which redraw shows the one for
 * the model's stage. Buttons pass typed text and clicks to the model; the model emits changed, and
 * redraw then rewrites labels, visibility and enabled state from it. The widgets thus hold no
 * payment state beyond what is typed in the form, which stays there when the user comes back from
 * the review. Since redraw touches widgets of all four cards, they must be built before it first
 * runs.
 */
#include "ui/send.h"

#include "ui/column.h"
#include "ui/fields.h"
#include "ui/icons.h"
#include "ui/kit.h"
#include "ui/notice_host.h"
#include "ui/progress_indicators.h"
#include "ui/selectable_text.h"
#include "ui/text_styles.h"
#include "ui/theme.h"

#include "wallet/amount.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tamsel::ui {

namespace {

constexpr int kTitleBarHeight = 56;
constexpr int kTitleBarMargin = 8;
constexpr int kBackIconSize = 24;
constexpr int kButtonGap = 12;
// The theme's hover tint of a transparent button.
constexpr QRgb kHoverTint = 0xff1a2a27;

const QString kRefusedExplanation = QStringLiteral(
    "The server did not accept the transaction. Usually that means the payment did not go through \u2014 but a server "
    "also answers this way for a transaction it already holds, so look the id up in a block explorer before "
    "building another payment.");
const QString kNoAnswerExplanation = QStringLiteral(
    "The transaction left this computer, but no usable answer came back, so whether the network has it cannot be "
    "told from here. Look the id up in a block explorer before trying again \u2014 if it is there, the payment went "
    "through.");
// Says "the id above", so _sentView has to keep this warning below the id block.
const QString kDifferentId = QStringLiteral(
    "The server accepted the payment but reported a different transaction id. The id above is the right one to look "
    "up; if the explorer does not have it, treat this payment as unsent and check the balance before trying again.");

// The balance, amount, fee and total all pass through here, so they share one format and unit.
QString tmsl(std::int64_t sat)
{
    return QString::fromStdString(wallet::formatTmsl(sat)) + QStringLiteral(" TMSL");
}

QPushButton *named(QPushButton *button, const char *name)
{
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// Has no parent yet: the caller hands it to a card with addLayout, which takes ownership.
QHBoxLayout *buttonRow()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(kButtonGap);
    return row;
}

// The card's own title stays hidden because each view either puts its heading in the body or, like
// the form, has none.
QWidget *view(QWidget *parent, const char *name)
{
    auto *card = new Card(QString(), parent);
    card->setObjectName(QString::fromLatin1(name));
    card->titleLabel()->hide();
    return card;
}

// The cast is unchecked, so pass only widgets made by view().
QVBoxLayout *bodyOf(QWidget *view)
{
    return static_cast<Card *>(view)->body();
}

// Lets a task run detached. Dropping a QCoro task object does not cancel its coroutine, which goes
// on and frees itself at its end; the outcome reaches the page through the model's changed signal.
void start(QCoro::Task<> task)
{
    // The model checks that it is still there after every wait.
    Q_UNUSED(task);
}

} // namespace

SendPage::SendPage(std::shared_ptr<const wallet::Wallet> wallet, api::BalanceInfo balance, SendModel::ApiMaker api,
                   QWidget *parent)
    : FullPage(parent)
{
    // Created first because buildForm reads its balance and _reviewView connects to it. As a child
    // of the page it is destroyed with it, even in the middle of a broadcast.
    _model = new SendModel(std::move(wallet), std::move(balance), std::move(api), this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTitleBar());
    auto *divider = new QFrame(this);
    setRole(divider, "divider");
    divider->setFixedHeight(1);
    layout->addWidget(divider);
    auto *scroll = new ScrollColumn(kSendColumnMaxWidth, false, this);
    layout->addWidget(scroll, 1);
    QVBoxLayout *column = scroll->column();
    column->addWidget(_form = buildForm());
    column->addWidget(_review = _reviewView());
    column->addWidget(_sent = _sentView());
    column->addWidget(_unresolved = _unresolvedView());
    column->addStretch(1);

    // Connected once every view exists. The direct call is needed because no changed signal has
    // announced the initial stage.
    connect(_model, &SendModel::changed, this, &SendPage::redraw);
    redraw();
    _recipient->setFocus(Qt::OtherFocusReason);
}

QWidget *SendPage::buildTitleBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("sendTitleBar"));
    bar->setFixedHeight(kTitleBarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(kTitleBarMargin, 0, kTitleBarMargin, 0);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setIcon(makeIcon(Icon::ArrowBack, QColor(color::onSurface)));
    back->setIconSize(QSize(kBackIconSize, kBackIconSize));
    back->setAutoRaise(true);
    back->setText(QStringLiteral("Back"));
    // The text is not drawn in this style, so the tooltip and accessible name carry the word.
    back->setToolButtonStyle(Qt::ToolButtonIconOnly);
    back->setToolTip(QStringLiteral("Back"));
    back->setAccessibleName(QStringLiteral("Back"));
    back->setCursor(Qt::PointingHandCursor);
    // A 24 px icon with 8 px padding on each side makes a 40 px square, so a radius of 20 px turns
    // the hover background into a circle. HexRgb drops the alpha byte, giving #1a2a27.
    back->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 8px; border-radius: 20px; }"
                                       "QToolButton:hover { background: %1; }")
                            .arg(QColor(kHoverTint).name(QColor::HexRgb)));
    // Closing is allowed in every view, even while a broadcast runs.
    connect(back, &QToolButton::clicked, this, &FullPage::closed);
    row->addWidget(back);
    QLabel *title = textLabel(QStringLiteral("Send TMSL"), "cardTitle", bar);
    title->setObjectName(QStringLiteral("sendTitle"));
    row->addWidget(title, 1);
    return bar;
}

QWidget *SendPage::buildForm()
{
    QWidget *form = view(this, "formView");
    QVBoxLayout *body = bodyOf(form);
    // Read once: redraw never refreshes the spendable and fee lines, so they show the balance the
    // page was opened with.
    const api::BalanceInfo &balance = _model->balance();
    QLabel *spendable = textLabel(QStringLiteral("Spendable: ") + tmsl(balance.spendableSat()), nullptr, form);
    spendable->setObjectName(QStringLiteral("spendableLine"));
    body->addWidget(spendable);

    auto *to = new LineField(QStringLiteral("To address"), QStringLiteral("snk1\u2026"), form);
    _recipient = to->edit();
    _recipient->setObjectName(QStringLiteral("recipientField"));
    body->addWidget(to);

    auto *amount = new LineField(QStringLiteral("Amount (TMSL)"), QString(), form);
    _amount = amount->edit();
    _amount->setObjectName(QStringLiteral("amountField"));
    // Added to the existing hints. It only steers on-screen keyboards and checks nothing; the
    // model parses the text.
    _amount->setInputMethodHints(_amount->inputMethodHints() | Qt::ImhFormattedNumbersOnly);
    body->addWidget(amount);

    _everything = new QCheckBox(QStringLiteral("Send everything (minus the fee)"), form);
    _everything->setObjectName(QStringLiteral("sendEverythingCheck"));
    // A disabled amount keeps its text, which the model ignores while the box is ticked.
    connect(_everything, &QCheckBox::toggled, _amount, &QWidget::setDisabled);
    body->addWidget(_everything);

    QLabel *fee = textLabel(QStringLiteral("Fee rate: ") + QString::number(wallet::effectiveFeerate(balance.feerateSatVb))
                                + QStringLiteral(" sat/vB"),
                            "small", form);
    fee->setObjectName(QStringLiteral("feeRateLine"));
    body->addWidget(fee);

    _formError = new ErrorLabel(form);
    _formError->setObjectName(QStringLiteral("formError"));
    body->addWidget(_formError);

    QPushButton *review = named(filledButton(QStringLiteral("Review"), form), "reviewButton");
    // The texts are read at the moment of the click and passed on untouched; the model validates
    // them and answers through formError.
    connect(review, &QPushButton::clicked, this,
            [this] { _model->review(_recipient->text(), _amount->text(), _everything->isChecked()); });
    connect(_recipient, &QLineEdit::returnPressed, review, &QPushButton::click);
    connect(_amount, &QLineEdit::returnPressed, review, &QPushButton::click);
    body->addWidget(review, 0, Qt::AlignLeft);
    return form;
}

QWidget *SendPage::_reviewView()
{
    QWidget *review = view(this, "reviewView");
    QVBoxLayout *body = bodyOf(review);
    body->addWidget(textLabel(QStringLiteral("Confirm payment"), "cardTitle", review));
    // The value labels start empty and are filled by redraw once a plan exists.
    _reviewTo = textLabel(QString(), nullptr, review);
    _reviewTo->setObjectName(QStringLiteral("reviewTo"));
    makeMonospaceSelectable(_reviewTo);
    body->addWidget(_reviewTo);
    _reviewAmount = textLabel(QString(), nullptr, review);
    _reviewAmount->setObjectName(QStringLiteral("reviewAmount"));
    body->addWidget(_reviewAmount);
    _reviewFee = textLabel(QString(), nullptr, review);
    _reviewFee->setObjectName(QStringLiteral("reviewFee"));
    body->addWidget(_reviewFee);
    auto *divider = new QFrame(review);
    setRole(divider, "divider");
    divider->setFixedHeight(1);
    body->addWidget(divider);
    _reviewTotal = textLabel(QString(), nullptr, review);
    _reviewTotal->setObjectName(QStringLiteral("reviewTotal"));
    makeSemiBold(_reviewTotal);
    body->addWidget(_reviewTotal);

    QHBoxLayout *row = buttonRow();
    _reviewBack = named(outlinedButton(QStringLiteral("Back"), review), "reviewBackButton");
    connect(_reviewBack, &QPushButton::clicked, _model, &SendModel::back);
    row->addWidget(_reviewBack);
    _confirm = named(filledButton(QStringLiteral("Confirm"), review), "confirmButton");
    // While broadcasting, a spinning circle takes the label's place.
    auto *inside = new QHBoxLayout(_confirm);
    inside->setContentsMargins(0, 0, 0, 0);
    _confirmSpinner = new Spinner(QColor(color::onSurface), _confirm);
    _confirmSpinner->setObjectName(QStringLiteral("confirmSpinner"));
    inside->addWidget(_confirmSpinner, 0, Qt::AlignCenter);
    _confirmSpinner->hide();
    // Measured while the label still reads Confirm. redraw empties it during a broadcast, and
    // without this minimum the button could shrink and shift the row.
    _confirm->setMinimumWidth(_confirm->sizeHint().width());
    connect(_confirm, &QPushButton::clicked, this, [this] { start(_model->_broadcast()); });
    row->addWidget(_confirm);
    row->addStretch(1);
    body->addLayout(row);
    return review;
}

// Hands the new text widget back through txid, so one builder serves both _sentTxid and
// _unresolvedTxid. It stays empty until redraw fills it.
QWidget *SendPage::txidBlock(QWidget *parent, SelectableText *&txid)
{
    auto *block = new QWidget(parent);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textLabel(
        QStringLiteral("Transaction id \u2014 computed here, from the bytes this computer signed:"), "small", block));
    txid = new SelectableText(block);
    // Two widgets carry this name, one per outcome view, so a lookup by name should start from the
    // view and not from the page.
    txid->setObjectName(QStringLiteral("txidText"));
    layout->addWidget(txid);
    return block;
}

QWidget *SendPage::_sentView()
{
    QWidget *sent = view(this, "sentView");
    QVBoxLayout *body = bodyOf(sent);
    body->addWidget(textLabel(QStringLiteral("Payment sent"), "cardTitle", sent));
    body->addWidget(txidBlock(sent, _sentTxid));
    _differentId = new WarningLine(kDifferentId, sent);
    _differentId->setObjectName(QStringLiteral("differentIdWarning"));
    setRole(_differentId->textLabel(), "error");
    body->addWidget(_differentId);

    QHBoxLayout *row = buttonRow();
    QPushButton *copy = named(outlinedButton(QStringLiteral("Copy id"), sent), "copyIdButton");
    copy->setIcon(makeIcon(Icon::Copy, QColor(color::primary)));
    connect(copy, &QPushButton::clicked, this, &SendPage::_copyTxid);
    row->addWidget(copy);
    QPushButton *done = named(filledButton(QStringLiteral("Done"), sent), "doneButton");
    connect(done, &QPushButton::clicked, this, &FullPage::closed);
    row->addWidget(done);
    row->addStretch(1);
    body->addLayout(row);
    return sent;
}

QWidget *SendPage::_unresolvedView()
{
    QWidget *unresolved = view(this, "unresolvedView");
    QVBoxLayout *body = bodyOf(unresolved);
    body->addWidget(textLabel(QStringLiteral("Could not confirm the payment"), "cardTitle", unresolved));
    // The explanation is one of two fixed texts, while the detail below the id quotes what was
    // reported for this attempt.
    _explanation = textLabel(QString(), nullptr, unresolved);
    _explanation->setObjectName(QStringLiteral("troubleExplanation"));
    body->addWidget(_explanation);
    body->addWidget(txidBlock(unresolved, _unresolvedTxid));
    _detail = new ErrorLabel(unresolved);
    _detail->setObjectName(QStringLiteral("troubleDetail"));
    body->addWidget(_detail);

    QHBoxLayout *row = buttonRow();
    QPushButton *copy = named(outlinedButton(QStringLiteral("Copy id"), unresolved), "copyIdButton");
    copy->setIcon(makeIcon(Icon::Copy, QColor(color::primary)));
    connect(copy, &QPushButton::clicked, this, &SendPage::_copyTxid);
    row->addWidget(copy);
    _tryAgain = named(outlinedButton(QStringLiteral("Try again"), unresolved), "tryAgainButton");
    // Broadcasts the same plan again: same signed bytes, same id. Nothing is rebuilt, so the id
    // shown above stays the one to look up.
    connect(_tryAgain, &QPushButton::clicked, this, [this] { start(_model->_broadcast()); });
    row->addWidget(_tryAgain);
    QPushButton *done = named(filledButton(QStringLiteral("Done"), unresolved), "doneButton");
    connect(done, &QPushButton::clicked, this, &FullPage::closed);
    row->addWidget(done);
    row->addStretch(1);
    body->addLayout(row);
    return unresolved;
}

// Rewrites everything from the model, hidden views included, so it can run after any change
// without knowing what changed.
void SendPage::redraw()
{
    using detail::send::Stage;
    const Stage stage = _model->stage();
    _form->setVisible(stage == Stage::form);
    _review->setVisible(stage == Stage::review);
    _sent->setVisible(stage == Stage::sent);
    _unresolved->setVisible(stage == Stage::unresolved);

    _formError->setError(_model->formError());

    const bool busy = _model->broadcasting();
    // There is no plan before the first successful review. back keeps the plan, so the hidden
    // labels then still hold the last payment until a new review replaces it.
    if (const std::optional<wallet::SpendPlan> &plan = _model->plan()) {
        _reviewTo->setText(QStringLiteral("To: ") + _model->recipient());
        _reviewAmount->setText(QStringLiteral("Amount: ") + tmsl(plan->amount));
        _reviewFee->setText(QStringLiteral("Network fee: ") + tmsl(plan->fee));
        // Added up in sat before formatting, so nothing is rounded: 150000 and a fee of 200 give
        // 150200.
        _reviewTotal->setText(QStringLiteral("Total: ") + tmsl(plan->amount + plan->fee));
        _sentTxid->setText(QString::fromStdString(plan->txid));
        _unresolvedTxid->setText(QString::fromStdString(plan->txid));
    }
    _reviewBack->setEnabled(!busy);
    _confirm->setEnabled(!busy);
    _confirm->setText(busy ? QString() : QStringLiteral("Confirm"));
    _confirmSpinner->setVisible(busy);

    _differentId->setVisible(_model->differentId());

    // Anything but refused, including no trouble so far, takes the no-answer text; that goes
    // unseen until the stage is unresolved.
    const bool refused = _model->trouble() == detail::send::Trouble::refused;
    _explanation->setText(refused ? kRefusedExplanation : kNoAnswerExplanation);
    const QString detail = _model->troubleDetail().value_or(QStringLiteral("no details"));
    _detail->setError((refused ? QStringLiteral("The server said: ") : QStringLiteral("Detail: ")) + detail);
    _tryAgain->setEnabled(!busy);
}

// Serves the copy buttons of both outcome views. The id comes from the plan, so it is the one
// computed here even when the server named another.
void SendPage::_copyTxid()
{
    if (!_model->plan())
        return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(_model->plan()->txid));
    NoticeHost::show(this, QStringLiteral("Transaction id copied"));
}

} // namespace tamsel::ui
