/*
 * Takes one payment from typed text to a signed plan and on to the outcome of its broadcast. The
 * stage moves from form to review, back to form on request, and from review to sent or unresolved;
 * from unresolved the same plan can be broadcast again. Each state change ends in changed, the cue
 * for listeners to read the state anew. Failures before the broadcast end up in the form error,
 * later ones in the trouble fields.
 */
#include "ui/send_model.h"

#include "ui/safe_display.h"

#include "api/client.h"
#include "api/errors.h"
#include "wallet/amount.h"

namespace tamsel::ui {

namespace {
constexpr char kInvalidAmount[] = "Enter a valid amount in TMSL.";
constexpr std::int64_t kSmallestAmountSat = 1;
} // namespace

SendModel::SendModel(std::shared_ptr<const wallet::Wallet> wallet, api::BalanceInfo balance, ApiMaker api,
                     QObject *parent)
    : QObject(parent), _wallet(std::move(wallet)), _balance(std::move(balance)), _api(std::move(api))
{
}

void SendModel::setFormError(std::optional<QString> text)
{
    _formError = std::move(text);
    emit changed();
}

void SendModel::_review(const QString &recipient, const QString &amountText, bool sendEverything)
{
    if (_stage != detail::send::Stage::form)
        return;
    std::int64_t amount = 0;
    if (!sendEverything) {
        const std::optional<std::int64_t> parsed = wallet::parseTmsl(amountText.toStdString());
        if (!parsed || *parsed < kSmallestAmountSat) {
            setFormError(QString::fromLatin1(kInvalidAmount));
            return;
        }
        amount = *parsed;
    }
    // Built in a local so that a failure leaves the earlier plan and the stage as they were.
    std::optional<wallet::SpendPlan> plan;
    try {
        plan = wallet::buildSpend(amount, _balance.feerateSatVb, sendEverything, recipient.toStdString(),
                                  _balance.utxos, *_wallet);
    } catch (const wallet::SpendException &e) {
        setFormError(QString::fromStdString(e.message()));
        return;
    }
    _plan = std::move(plan);
    _recipient = recipient.trimmed();
    _serverTxid.reset();
    _formError.reset();
    _stage = detail::send::Stage::review;
    emit changed();
}

void SendModel::review(const QString &recipient, const QString &amountText, bool sendEverything)
{
    // _review handles SpendException itself; any other std::exception is wrapped here, its text
    // passed through displaySafeUtf8, and shown as a form error.
    try {
        _review(recipient, amountText, sendEverything);
    } catch (const std::exception &e) {
        setFormError(QStringLiteral("The payment could not be built: ") + displaySafeUtf8(std::string(e.what()))
                     + QStringLiteral("."));
    }
}

void SendModel::back()
{
    if (_stage != detail::send::Stage::review || _broadcasting)
        return;
    _formError.reset();
    _stage = detail::send::Stage::form;
    emit changed();
}

QCoro::Task<> SendModel::_broadcast()
{
    if (!_plan || _broadcasting)
        co_return;
    // Set before the first wait, so a second click meanwhile ends at the guard above.
    _broadcasting = true;
    _formError.reset();
    emit changed();

    // The page, and this model with it, may close while the broadcast runs.
    QPointer<SendModel> self = this;
    // Copied into the coroutine frame, since the members vanish if the model is destroyed during a
    // wait.
    const ApiMaker api = _api;
    const std::string hex = _plan->hex;

    std::unique_ptr<api::ApiClient> client;
    try {
        client = co_await api();
        std::string txid = co_await client->broadcast(hex);
        if (self) {
            self->_serverTxid = std::move(txid);
            self->_stage = detail::send::Stage::sent;
        }
    } catch (const api::ApiException &e) {
        if (self) {
            self->_trouble = detail::send::Trouble::refused;
            self->_troubleDetail = displaySafeUtf8(e.message());
            self->_stage = detail::send::Stage::unresolved;
        }
    } catch (const std::exception &e) {
        if (self) {
            self->_trouble = detail::send::Trouble::noAnswer;
            self->_troubleDetail = displaySafeUtf8(api::humanApiError(e));
            self->_stage = detail::send::Stage::unresolved;
        }
    }
    // Runs even when the model is gone, as the client belongs to this coroutine. It is null when
    // api() threw.
    if (client)
        client->close();
    if (!self)
        co_return;
    _broadcasting = false;
    emit changed();
}

} // namespace tamsel::ui
