// What the send page knows and does, without drawing: the view it is in, the
// payment built and signed here, the broadcast of exactly those bytes, and
// what came back. The transaction id shown is always the one computed here;
// the server's id is only compared with it.
#pragma once

#include "api/messages.h"
#include "wallet/spend.h"
#include "wallet/wallet.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tamsel::api {
class ApiClient;
}

namespace tamsel::ui {

namespace detail::send {

enum class Stage { form, review, sent, unresolved };

// Why a broadcast ended unresolved: the server said no, or no usable answer came.
enum class Trouble { refused, noAnswer };

} // namespace detail::send

class SendModel : public QObject {
    Q_OBJECT
public:
    using ApiMaker = std::function<QCoro::Task<std::unique_ptr<api::ApiClient>>()>;

    SendModel(std::shared_ptr<const wallet::Wallet> wallet, api::BalanceInfo balance, ApiMaker api,
              QObject *parent = nullptr);

    const api::BalanceInfo &balance() const { return _balance; }
    detail::send::Stage stage() const { return _stage; }
    bool broadcasting() const { return _broadcasting; }
    const std::optional<wallet::SpendPlan> &plan() const { return _plan; }
    // The recipient as it was typed for the plan, without surrounding blanks.
    const QString &recipient() const { return _recipient; }
    const std::optional<std::string> &serverTxid() const { return _serverTxid; }
    detail::send::Trouble trouble() const { return _trouble; }
    const std::optional<QString> &troubleDetail() const { return _troubleDetail; }
    const std::optional<QString> &formError() const { return _formError; }
    // The server answered with an id other than the one computed here.
    bool differentId() const { return _serverTxid && _plan && *_serverTxid != _plan->txid; }

    // Builds and signs the payment from the form's texts and goes to the review.
    // A SpendException stays on the form with its message; any other failure
    // leaves the form as it was and is passed on.
    void _review(const QString &recipient, const QString &amountText, bool sendEverything);
    // The review step as the form's button runs it: a failure that is not the
    // user's is shown on the form too, instead of being lost.
    void review(const QString &recipient, const QString &amountText, bool sendEverything);
    // Back from the review to the form.
    void back();
    // Sends the signed transaction; again with the same bytes after trouble.
    QCoro::Task<> _broadcast();

signals:
    void changed();

private:
    void setFormError(std::optional<QString> text);

    std::shared_ptr<const wallet::Wallet> _wallet;
    const api::BalanceInfo _balance;
    ApiMaker _api;

    detail::send::Stage _stage = detail::send::Stage::form;
    bool _broadcasting = false;
    std::optional<wallet::SpendPlan> _plan;
    QString _recipient;
    std::optional<std::string> _serverTxid;
    detail::send::Trouble _trouble = detail::send::Trouble::refused;
    std::optional<QString> _troubleDetail;
    std::optional<QString> _formError;
};

} // namespace tamsel::ui
