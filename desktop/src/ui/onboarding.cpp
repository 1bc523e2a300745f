/*
 * Leads the user from having no wallet to one that is handed to the completion callback. Three
 * views share a stacked widget, and setStage switches between them. Restoring calls the callback
 * as soon as the store returns a wallet. Creating first holds the new wallet in _created while its
 * words are on screen, and finish hands it over once the user has ticked the box and pressed
 * Continue. A failure in the store leaves the current view in place with an error on it.
 */
#include "ui/onboarding.h"

#include "ui/column.h"
#include "ui/fields.h"
#include "ui/kit.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>

namespace tamsel::ui {

namespace {

constexpr int kPhraseMinLines = 2;
constexpr int kPhraseMaxLines = 4;

// Returns the label it was given, so a new label can be aligned and added to a column in one
// expression.
QLabel *centred(QLabel *label)
{
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

QStringList toQStrings(const std::vector<std::string> &words)
{
    QStringList list;
    for (const std::string &w : words)
        list << QString::fromStdString(w);
    return list;
}

} // namespace

OnboardingScreen::OnboardingScreen(app::WalletStorage &store, Completion onComplete, bool corrupt, QWidget *parent)
    : QWidget(parent), _store(store), _onComplete(std::move(onComplete))
{
    setObjectName(QStringLiteral("onboardingScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _views = new QStackedWidget(this);
    layout->addWidget(_views);
    // Only two views are built here. The third needs the words of a wallet that does not exist
    // yet, so showCreatedView builds it after a successful create.
    _choiceView = buildChoiceView(corrupt);
    _restoreView = buildRestoreView();
    _views->addWidget(_choiceView);
    _views->addWidget(_restoreView);
    setStage(detail::Stage::choice);
}

QWidget *OnboardingScreen::buildChoiceView(bool corrupt)
{
    auto *view = new ScrollColumn(kColumnMaxWidth, true);
    view->setObjectName(QStringLiteral("choiceView"));
    QVBoxLayout *column = view->column();
    // The notice only informs: both ways forward stay available and run the same code as without a
    // damaged file.
    if (corrupt) {
        auto *notice = new ErrorNotice(QStringLiteral(
            "The existing wallet file could not be read. It is kept either way: creating a new wallet sets it "
            "aside rather than deleting it, and restoring with its recovery phrase brings the same wallet back."));
        notice->setObjectName(QStringLiteral("damagedFileNotice"));
        column->addWidget(notice);
        column->addSpacing(8);
    }
    column->addWidget(centred(textLabel(QStringLiteral("Tamsel"), "headline")));
    column->addWidget(centred(textLabel(QStringLiteral("Wallet and miner for Windows"), "subtitle")));
    column->addSpacing(16);

    QPushButton *create = filledButton(QStringLiteral("Create new wallet"));
    create->setObjectName(QStringLiteral("createWalletButton"));
    connect(create, &QPushButton::clicked, this, &OnboardingScreen::create);
    column->addWidget(create);

    QPushButton *restore = outlinedButton(QStringLiteral("Restore from recovery phrase"));
    restore->setObjectName(QStringLiteral("restoreWalletButton"));
    connect(restore, &QPushButton::clicked, this, [this] {
        // Both errors are cleared on the way in, so a message from an earlier attempt does not
        // greet the user on either view. Back therefore only has to switch the stage.
        _choiceError->setError(std::nullopt);
        _restoreError->setError(std::nullopt);
        setStage(detail::Stage::restore);
    });
    column->addWidget(restore);

    _choiceError = new ErrorLabel;
    _choiceError->setObjectName(QStringLiteral("choiceError"));
    column->addWidget(_choiceError);
    return view;
}

QWidget *OnboardingScreen::buildRestoreView()
{
    auto *view = new ScrollColumn(kColumnMaxWidth, true);
    view->setObjectName(QStringLiteral("restoreView"));
    QVBoxLayout *column = view->column();
    column->addWidget(textLabel(QStringLiteral("Restore wallet"), "title"));

    auto *field = new TextField(QStringLiteral("Recovery phrase (12 words)"), kPhraseMinLines, kPhraseMaxLines);
    _phrase = field->edit();
    _phrase->setObjectName(QStringLiteral("phraseField"));
    column->addWidget(field);

    _restoreError = new ErrorLabel;
    _restoreError->setObjectName(QStringLiteral("restoreError"));
    column->addWidget(_restoreError);

    QPushButton *restore = filledButton(QStringLiteral("Restore"));
    restore->setObjectName(QStringLiteral("restoreButton"));
    connect(restore, &QPushButton::clicked, this, &OnboardingScreen::restore);
    column->addWidget(restore);

    QPushButton *back = textButton(QStringLiteral("Back"));
    back->setObjectName(QStringLiteral("backButton"));
    connect(back, &QPushButton::clicked, this, [this] { setStage(detail::Stage::choice); });
    column->addWidget(back, 0, Qt::AlignHCenter);
    return view;
}

// Reads the words from _created, so it must run only after create has filled it. The view has no
// Back button; Continue is the way on from here.
void OnboardingScreen::showCreatedView()
{
    auto *view = new ScrollColumn(kColumnMaxWidth, true);
    view->setObjectName(QStringLiteral("createdView"));
    QVBoxLayout *column = view->column();
    column->addWidget(textLabel(QStringLiteral("Your recovery phrase"), "title"));

    auto *chips = new PhraseChips(toQStrings(_created->words()));
    chips->setObjectName(QStringLiteral("phraseChips"));
    column->addWidget(chips);

    auto *warning = new WarningLine(QStringLiteral(
        "These 12 words are the only backup of this wallet. Anyone who can read them can spend the coins \u2014 "
        "keep them on paper, away from this computer. The same phrase opens this wallet in the Tamsel mobile app."));
    warning->setObjectName(QStringLiteral("phraseWarning"));
    column->addWidget(warning);

    _writtenDown = new QCheckBox(QStringLiteral("I have written down my recovery phrase"));
    _writtenDown->setObjectName(QStringLiteral("writtenDownCheck"));
    _writtenDown->setChecked(false);
    column->addWidget(_writtenDown);

    _continue = filledButton(QStringLiteral("Continue"));
    _continue->setObjectName(QStringLiteral("continueButton"));
    // The toggled signal fires only on a change, so the button has to start disabled to match the
    // unticked box. From then on it follows the box both ways: unticking disables it again.
    _continue->setEnabled(false);
    connect(_writtenDown, &QCheckBox::toggled, _continue, &QPushButton::setEnabled);
    connect(_continue, &QPushButton::clicked, this, &OnboardingScreen::finish);
    column->addWidget(_continue);

    // The order matters: setStage reads _createdView, and a stacked widget can only switch to a
    // page that has already been added to it.
    _createdView = view;
    _views->addWidget(view);
    setStage(detail::Stage::created);
}

// Records the stage and switches the view together, so stage() agrees with what is on screen. The
// created stage is valid only once showCreatedView has set its view; the other two are ready after
// the constructor.
void OnboardingScreen::setStage(detail::Stage stage)
{
    _stage = stage;
    switch (stage) {
    case detail::Stage::choice: _views->setCurrentWidget(_choiceView); break;
    case detail::Stage::restore: _views->setCurrentWidget(_restoreView); break;
    case detail::Stage::created: _views->setCurrentWidget(_createdView); break;
    }
}

void OnboardingScreen::create()
{
    try {
        // The store runs before emplace does, so if it throws, _created is left as it was and the
        // screen stays on the choice view, where the button can be pressed again.
        _created.emplace(_store.create());
    } catch (const std::exception &) {
        // Whatever went wrong, the user's way forward is the same: try again.
        _choiceError->setError(QString::fromUtf8(kSaveFailureText));
        return;
    }
    _choiceError->setError(std::nullopt);
    showCreatedView();
}

void OnboardingScreen::restore()
{
    // Declared outside the try block so that the callback can run after it. An exception thrown by
    // the callback is then not reported as a failure to save.
    std::optional<wallet::Wallet> restored;
    try {
        restored.emplace(_store.restore(_phrase->toPlainText().toStdString()));
    } catch (const app::InvalidPhraseError &e) {
        // An invalid phrase shows the exception's own message, because the user can correct the
        // input; other failures show the general save text. Either way the typed phrase stays in
        // the field for another try.
        _restoreError->setError(QString::fromUtf8(e.what()));
        return;
    } catch (const std::exception &) {
        _restoreError->setError(QString::fromUtf8(kSaveFailureText));
        return;
    }
    // The restored wallet goes straight to the callback without passing through _created or the
    // created view, since the user already has the words.
    if (_onComplete)
        _onComplete(std::move(*restored));
}

void OnboardingScreen::finish()
{
    if (_created && _onComplete) {
        // The wallet is moved to a local and _created emptied before the callback runs. A second
        // call, such as from another click on Continue, finds _created empty and does nothing, so
        // the wallet is handed over only once.
        wallet::Wallet wallet = std::move(*_created);
        _created.reset();
        _onComplete(std::move(wallet));
    }
}

} // namespace tamsel::ui
