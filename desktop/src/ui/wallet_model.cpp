#include "ui/wallet_model.h"

#include "ui/safe_display.h"
#include "ui/shell.h"

#include "api/client.h"
#include "api/errors.h"

#include <cmath>

namespace tamsel::ui {

namespace {

constexpr std::int64_t kEarliestPlausibleBlockTime = 1;

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// Transaction ids are compared as text in the history; the engines write them
// in lower case, so a server's upper-case id must not make a second record.
std::string lowerHex(std::string hex)
{
    for (char &c : hex)
        if (c >= 'A' && c <= 'F')
            c = char(c - 'A' + 'a');
    return hex;
}

} // namespace

std::vector<mining::BlockRecord> coinbaseRecords(const api::BalanceInfo &report)
{
    std::vector<mining::BlockRecord> records;
    for (const api::Utxo &coin : report.utxos) {
        if (!coin.coinbase || coin.height < 1)
            continue;
        mining::BlockRecord record;
        record.height = coin.height;
        record.txid = lowerHex(coin.txid);
        record.value = coin.valueSat;
        if (coin.blocktime && *coin.blocktime >= kEarliestPlausibleBlockTime
            && *coin.blocktime <= kLatestPlausibleBlockTime)
            record.time = coin.blocktime;
        records.push_back(std::move(record));
    }
    return records;
}

WalletModel::WalletModel(std::string address, ApiMaker api, std::shared_ptr<mining::BlockHistory> history,
                         SendAction send, QObject *parent)
    : QObject(parent),
      _address(std::move(address)),
      _api(std::move(api)),
      _history(std::move(history)),
      _send(std::move(send))
{
}

void WalletModel::setRefreshSignal(RefreshSignal *signal)
{
    if (signal == _signal)
        return;
    disconnect(_subscription);
    _signal = signal;
    if (signal)
        _subscription = connect(signal, &RefreshSignal::fired, this, [this] { _refresh(); });
}

QCoro::Task<> WalletModel::_refresh()
{
    if (_loading) {
        _refreshAgain = true;
        co_return;
    }
    _refreshAgain = false;
    _loading = true;
    _error.reset();
    emit changed();

    // What the steps after a wait need is held here: the model may be gone by then.
    QPointer<WalletModel> self = this;
    const ApiMaker api = _api;
    const std::string address = _address;
    const std::shared_ptr<mining::BlockHistory> history = _history;

    std::unique_ptr<api::ApiClient> client;
    std::optional<QString> failure;
    try {
        client = co_await api();
        api::BalanceInfo report = co_await client->balance(address);
        co_await history->addAll(coinbaseRecords(report));
        if (self)
            self->_setReport(std::move(report));
    } catch (const std::exception &e) {
        failure = _errorLine(e);
    }
    if (failure && self) {
        self->_error = failure;
        emit self->changed();
    }
    if (client)
        client->close();
    try {
        co_await history->load();
    } catch (const std::exception &) {
        // A failed reload keeps the list on screen as it was.
    }
    if (!self)
        co_return;
    _loading = false;
    emit changed();
    if (_refreshAgain)
        _refresh();
}

QCoro::Task<> WalletModel::send()
{
    if (!canSend())
        co_return;
    QPointer<WalletModel> self = this;
    const api::BalanceInfo report = *_report;
    const SendAction send = _send;
    _sending = true;
    emit changed();
    std::exception_ptr failure;
    try {
        co_await send(report);
    } catch (...) {
        // Passed on below, once the page has been tidied up.
        failure = std::current_exception();
    }
    if (self) {
        self->_sending = false;
        emit self->changed();
        self->_refresh();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void WalletModel::_setReport(api::BalanceInfo report)
{
    _problem = balanceProblem(report);
    _report = std::move(report);
    emit changed();
}

QString WalletModel::_errorLine(const std::exception &failure)
{
    const QString human = qs(api::humanApiError(failure));
    const auto *refusal = dynamic_cast<const api::ApiException *>(&failure);
    // A message that reaches the user unchanged is quoted as the server's: it
    // is either the server's own text or names what was wrong with its reply.
    if (refusal && human == qs(refusal->message()))
        return QStringLiteral("The server said: ") + displaySafeUtf8(refusal->message());
    return human;
}

QString WalletModel::_roughHours(std::int64_t blocks)
{
    const double hours = double(blocks) * kMinutesPerBlock / 60.0;
    if (hours >= 1.0 || std::isnan(hours))
        return QStringLiteral("~") + QString::number(std::llround(hours)) + QStringLiteral(" hours");
    return QStringLiteral("under an hour");
}

} // namespace tamsel::ui
