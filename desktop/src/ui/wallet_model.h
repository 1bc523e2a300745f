// What the Wallet page shows and does, without drawing: the latest balance
// report, the error line, and the refresh and send steps. A refresh asked for
// while one runs is collapsed into one more refresh afterwards; each good
// report also records the wallet's mined coins in the block history.
#pragma once

#include "api/messages.h"
#include "mining/block_history.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::api {
class ApiClient;
}

namespace tamsel::ui {

class RefreshSignal;

// A block time is kept only from 1 up to the last second of 2099 (UTC).
inline constexpr std::int64_t kLatestPlausibleBlockTime = 4102444799;
// The chain's block interval, for the rough time until mined coins unlock.
inline constexpr double kMinutesPerBlock = 10.0;

// One record per coinbase coin at height 1 or more, in report order, with the
// coin's block time when it is plausible.
std::vector<mining::BlockRecord> coinbaseRecords(const api::BalanceInfo &report);

class WalletModel : public QObject {
    Q_OBJECT
public:
    using ApiMaker = std::function<QCoro::Task<std::unique_ptr<api::ApiClient>>()>;
    using SendAction = std::function<QCoro::Task<>(const api::BalanceInfo &)>;

    WalletModel(std::string address, ApiMaker api, std::shared_ptr<mining::BlockHistory> history, SendAction send,
                QObject *parent = nullptr);

    const std::string &address() const { return _address; }
    const std::shared_ptr<mining::BlockHistory> &history() const { return _history; }

    // The last good report; none until the first refresh succeeds.
    const std::optional<api::BalanceInfo> &report() const { return _report; }
    // Why the report cannot be trusted; none without a report.
    const std::optional<QString> &problem() const { return _problem; }
    const std::optional<QString> &errorLine() const { return _error; }
    bool loading() const { return _loading; }
    bool sending() const { return _sending; }

    bool canRefresh() const { return !_loading; }
    bool canSend() const { return _report && !_sending && !_problem; }

    // Refreshes on every firing of the signal; a new signal replaces the old one.
    void setRefreshSignal(RefreshSignal *signal);

    QCoro::Task<> _refresh();
    // Opens the send page with the current report, waits until it has closed,
    // then refreshes. A failure of the send action is passed on after that.
    QCoro::Task<> send();

    // The sentence the error line shows for a failed refresh.
    static QString _errorLine(const std::exception &failure);
    // "~3 hours" or "under an hour" for this many blocks.
    static QString _roughHours(std::int64_t blocks);

signals:
    void changed();

private:
    void _setReport(api::BalanceInfo report);

    const std::string _address;
    ApiMaker _api;
    std::shared_ptr<mining::BlockHistory> _history;
    SendAction _send;

    std::optional<api::BalanceInfo> _report;
    std::optional<QString> _problem;
    std::optional<QString> _error;
    bool _loading = false;
    bool _sending = false;
    bool _refreshAgain = false;

    QPointer<RefreshSignal> _signal;
    QMetaObject::Connection _subscription;
};

} // namespace tamsel::ui
