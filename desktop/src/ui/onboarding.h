// What the gate shows while no wallet is loaded: create a new wallet (its
// twelve words shown once for writing down) or restore one from its phrase.
// Both store the wallet before handing it over.
#pragma once

#include "app/wallet_storage.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tamsel::ui {

class ErrorLabel;

namespace detail {
// Which view the onboarding screen shows.
enum class Stage { choice, created, restore };
} // namespace detail

inline constexpr char kSaveFailureText[] =
    "Could not save the wallet on this computer. Antivirus software blocking the app, or a user profile folder "
    "that cannot be written to, are the usual causes. Nothing was changed \u2014 try again.";

class OnboardingScreen : public QWidget {
    Q_OBJECT
public:
    using Completion = std::function<void(wallet::Wallet)>;

    OnboardingScreen(app::WalletStorage &store, Completion onComplete, bool corrupt, QWidget *parent = nullptr);

    detail::Stage stage() const { return _stage; }

private:
    QWidget *buildChoiceView(bool corrupt);
    QWidget *buildRestoreView();
    void showCreatedView();
    void setStage(detail::Stage stage);
    void create();
    void restore();
    void finish();

    app::WalletStorage &_store;
    Completion _onComplete;
    detail::Stage _stage = detail::Stage::choice;
    std::optional<wallet::Wallet> _created;
    QStackedWidget *_views;
    QWidget *_choiceView;
    QWidget *_restoreView;
    QPointer<QWidget> _createdView;
    ErrorLabel *_choiceError;
    ErrorLabel *_restoreError;
    QPlainTextEdit *_phrase;
    QCheckBox *_writtenDown = nullptr;
    QPushButton *_continue = nullptr;
};

} // namespace tamsel::ui
