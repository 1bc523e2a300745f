// The Settings destination: where to mine, the pool and API server addresses
// (checked before they are saved, and flagged when a saved one is no longer
// acceptable), the recovery phrase behind a warning, and wiping the wallet.
#pragma once

#include "app/settings_store.h"
#include "app/wallet_storage.h"
#include "ui/dialogs.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QLineEdit;
class QRadioButton;

namespace tamsel::ui {

class ErrorLabel;

// Longest text the address fields take.
inline constexpr int kAddressFieldMaxLength = 200;

// The last step before a wipe: enabled only for exactly "WIPE".
class WipeConfirmDialog : public MessageDialog {
    Q_OBJECT
public:
    explicit WipeConfirmDialog(QWidget *parent);

    QLineEdit *field() const { return _field; }

private:
    QLineEdit *_field;
};

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(std::shared_ptr<const wallet::Wallet> wallet, app::WalletStorage &store,
                 app::SettingsStore &settings, std::function<void()> onWiped, QWidget *parent = nullptr);

    QCoro::Task<> _savePool();
    QCoro::Task<> _saveApiBase();
    QCoro::Task<> _showPhrase();
    QCoro::Task<> _wipe();

private:
    QWidget *buildMiningCard();
    QWidget *buildServerCard();
    QWidget *buildPhraseCard();
    QWidget *buildDangerCard();
    QCoro::Task<> loadSaved();
    QCoro::Task<> chooseTarget(app::MiningTarget target);
    void setTarget(app::MiningTarget target);
    void setRejectedPool(const std::optional<QString> &saved);
    void setRejectedApi(const std::optional<QString> &saved);

    std::shared_ptr<const wallet::Wallet> _wallet;
    app::WalletStorage &_store;
    app::SettingsStore &_settings;
    std::function<void()> _onWiped;

    QButtonGroup *_targets;
    QLineEdit *_poolField;
    QLineEdit *_apiField;
    ErrorLabel *_poolRejected;
    ErrorLabel *_poolError;
    ErrorLabel *_apiRejected;
    ErrorLabel *_apiError;
};

} // namespace tamsel::ui
