/*
 * Builds the settings page as four cards in one scrolling column and runs whatever has to wait as
 * a coroutine. The constructor makes the widgets first and then starts the reads that fill them,
 * while clicks start the save, reveal and wipe steps. Each of those steps takes a QPointer to the
 * page before its first wait and looks at it again before touching a widget, because the page can
 * be destroyed while the step is suspended. An address passes the same check when it is loaded and
 * when it is saved, and an empty one stands for the built-in choice.
 */
#include "ui/settings_page.h"

#include "ui/column.h"
#include "ui/fields.h"
#include "ui/kit.h"
#include "ui/notice_host.h"
#include "ui/safe_display.h"
#include "ui/theme.h"

#include "api/api_base.h"
#include "mining/stratum/endpoint.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>

namespace tamsel::ui {

namespace {

constexpr char kSaved[] = "Saved";
constexpr char kWipeWord[] = "WIPE";

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// Empty parts are kept: 12 words joined by 11 single blanks give 12 entries, but a doubled blank
// would add an empty entry between two words.
QStringList wordsOf(const std::string &mnemonic)
{
    // Split at single blanks, as the stored phrase is written.
    return qs(mnemonic).split(QLatin1Char(' '));
}

// Serves as the placeholder of the pool field, so an empty field still shows which pool it stands
// for.
QString builtInPoolHint()
{
    return QStringLiteral("%1:%2").arg(qs(std::string(stratum::kBuiltInPoolHost))).arg(stratum::kDefaultPoolPort);
}

// Yields the reason an address cannot be used, or nothing when it is acceptable. Callers deal with
// empty text before they ask, since empty is a valid setting here.
std::optional<QString> problemOfPool(const QString &text)
{
    if (auto problem = stratum::poolUrlProblem(text.toStdString()))
        return qs(*problem);
    return std::nullopt;
}

std::optional<QString> problemOfApi(const QString &text)
{
    if (auto problem = api::apiBaseProblem(text.toStdString()))
        return qs(*problem);
    return std::nullopt;
}

// The exception's text passes through displaySafe before it reaches a label or notice. The
// sentence adds its own full stop after it.
QString saveFailure(const std::exception &e)
{
    return QStringLiteral("The setting could not be saved: %1.").arg(displaySafe(QString::fromUtf8(e.what())));
}

// Fire-and-forget: the page's own steps guard against it going away.
void start(QCoro::Task<> task)
{
    // A QCoro task runs as soon as it is called, and dropping the handle does not cancel it. An
    // exception leaving the task would go unseen here, which is why the save steps catch theirs
    // and turn them into visible text.
    Q_UNUSED(task);
}

} // namespace

WipeConfirmDialog::WipeConfirmDialog(QWidget *parent)
    : MessageDialog(parent, QStringLiteral("Final confirmation"),
                    QStringLiteral("Type WIPE to confirm deleting the wallet file."), QStringLiteral("Cancel"),
                    QStringLiteral("Wipe this wallet"))
{
    setObjectName(QStringLiteral("wipeConfirmDialog"));
    auto *field = new LineField(QStringLiteral("Type WIPE"), QString(), this);
    _field = field->edit();
    _field->setObjectName(QStringLiteral("wipeField"));
    content()->addWidget(field);
    // textChanged does not fire for the text a field starts with, so the button has to be switched
    // off by hand once.
    acceptButton()->setEnabled(false);
    // The comparison is exact and runs on each edit: "wipe" or "WIPE " keeps the button off, and
    // removing a letter from "WIPE" turns it off again.
    connect(_field, &QLineEdit::textChanged, this,
            [this](const QString &text) { acceptButton()->setEnabled(text == QLatin1String(kWipeWord)); });
    // Enter must not wipe while the word is not typed; only the button does.
    connect(_field, &QLineEdit::returnPressed, this, [this] {
        if (acceptButton()->isEnabled())
            accept();
    });
    _field->setFocus(Qt::OtherFocusReason);
}

// The two stores are kept by reference and must outlive the page; the wallet is shared. onWiped
// may be empty.
SettingsPage::SettingsPage(std::shared_ptr<const wallet::Wallet> wallet, app::WalletStorage &store,
                           app::SettingsStore &settings, std::function<void()> onWiped, QWidget *parent)
    : QWidget(parent), _wallet(std::move(wallet)), _store(store), _settings(settings), _onWiped(std::move(onWiped))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new ScrollColumn(kColumnMaxWidth + 120, false, this);
    layout->addWidget(scroll);
    QVBoxLayout *column = scroll->column();
    column->addWidget(buildMiningCard());
    column->addWidget(buildServerCard());
    column->addWidget(buildPhraseCard());
    column->addWidget(buildDangerCard());
    column->addStretch(1);
    // Comes last because the loads write to the radio buttons, fields and labels that the card
    // builders create, and a task begins running inside this call.
    start(loadSaved());
}

QWidget *SettingsPage::buildMiningCard()
{
    auto *card = new Card(QStringLiteral("Mining"));
    card->setObjectName(QStringLiteral("miningCard"));
    _targets = new QButtonGroup(card);
    const struct {
        app::MiningTarget target;
        const char *name;
        const char *text;
    } options[] = {
        {app::MiningTarget::automatic, "targetAuto", "Automatic \u2014 public pool, server if the pool is unreachable"},
        {app::MiningTarget::pool, "targetPool", "Public pool only"},
        {app::MiningTarget::direct, "targetDirect", "This project's server only"},
    };
    // Each button's id is the number of its enum value, so a clicked id converts straight back to
    // a target and setTarget can find the button. The label needs fromUtf8 because of its long
    // dash, which Latin-1 decoding would garble.
    for (const auto &option : options) {
        auto *radio = new QRadioButton(QString::fromUtf8(option.text), card);
        radio->setObjectName(QString::fromLatin1(option.name));
        _targets->addButton(radio, int(option.target));
        card->body()->addWidget(radio);
    }
    // A choice is shown even before the saved one has been read.
    setTarget(app::MiningTarget::automatic);
    // idClicked reports clicks and not setChecked, so showing the saved target does not write it
    // back to the store.
    connect(_targets, &QButtonGroup::idClicked, this,
            [this](int id) { start(chooseTarget(app::MiningTarget(id))); });

    auto *pool = new LineField(QStringLiteral("Pool address"), builtInPoolHint(), card);
    _poolField = pool->edit();
    _poolField->setObjectName(QStringLiteral("poolField"));
    _poolField->setMaxLength(kAddressFieldMaxLength);
    card->body()->addWidget(pool);
    card->body()->addWidget(textLabel(
        QStringLiteral("Leave empty to use the project's own pool. A change takes effect the next time mining starts."),
        "small"));
    card->body()->addWidget(textLabel(
        QStringLiteral("The pool connection is plain TCP. Someone who can watch your network sees that you mine "
                       "Tamsel and the address you mine to. \"This project's server only\" uses HTTPS instead."),
        "small"));
    // Two labels, as two things can be wrong at once: this one speaks of the address already
    // saved, the next of the latest attempt to save. A refused attempt leaves this one standing,
    // and a successful save clears both.
    _poolRejected = new ErrorLabel(card);
    _poolRejected->setObjectName(QStringLiteral("poolRejected"));
    card->body()->addWidget(_poolRejected);
    _poolError = new ErrorLabel(card);
    _poolError->setObjectName(QStringLiteral("poolError"));
    card->body()->addWidget(_poolError);
    QPushButton *save = filledButton(QStringLiteral("Save pool"), card);
    save->setObjectName(QStringLiteral("savePoolButton"));
    connect(save, &QPushButton::clicked, this, [this] { start(_savePool()); });
    card->body()->addWidget(save, 0, Qt::AlignLeft);
    return card;
}

QWidget *SettingsPage::buildServerCard()
{
    auto *card = new Card(QStringLiteral("Server"));
    card->setObjectName(QStringLiteral("serverCard"));
    auto *field = new LineField(QStringLiteral("API server"), QString::fromLatin1(api::kBuiltInApiBase), card);
    _apiField = field->edit();
    _apiField->setObjectName(QStringLiteral("apiField"));
    _apiField->setMaxLength(kAddressFieldMaxLength);
    card->body()->addWidget(field);
    card->body()->addWidget(textLabel(QStringLiteral("Leave empty to use the built-in server. A change takes effect "
                                                     "the next time mining starts or the balance refreshes."),
                                      "small"));
    // The same pair as on the mining card: the saved address here, the latest attempt to save
    // below.
    _apiRejected = new ErrorLabel(card);
    _apiRejected->setObjectName(QStringLiteral("apiRejected"));
    card->body()->addWidget(_apiRejected);
    _apiError = new ErrorLabel(card);
    _apiError->setObjectName(QStringLiteral("apiError"));
    card->body()->addWidget(_apiError);
    QPushButton *save = filledButton(QStringLiteral("Save"), card);
    save->setObjectName(QStringLiteral("saveApiButton"));
    connect(save, &QPushButton::clicked, this, [this] { start(_saveApiBase()); });
    card->body()->addWidget(save, 0, Qt::AlignLeft);
    return card;
}

QWidget *SettingsPage::buildPhraseCard()
{
    auto *card = new Card(QStringLiteral("Recovery phrase"));
    card->setObjectName(QStringLiteral("phraseCard"));
    card->body()->addWidget(textLabel(QStringLiteral("The 12 words are the only backup of this wallet.")));
    QPushButton *show = outlinedButton(QStringLiteral("Show recovery phrase"), card);
    show->setObjectName(QStringLiteral("showPhraseButton"));
    connect(show, &QPushButton::clicked, this, [this] { start(_showPhrase()); });
    card->body()->addWidget(show, 0, Qt::AlignLeft);
    return card;
}

QWidget *SettingsPage::buildDangerCard()
{
    auto *card = new Card(QStringLiteral("Danger zone"));
    card->setObjectName(QStringLiteral("dangerCard"));
    card->body()->addWidget(textLabel(QStringLiteral("Remove the wallet from this computer.")));
    QPushButton *wipe = dangerButton(QStringLiteral("Wipe wallet"), card);
    wipe->setObjectName(QStringLiteral("wipeButton"));
    connect(wipe, &QPushButton::clicked, this, [this] { start(_wipe()); });
    card->body()->addWidget(wipe, 0, Qt::AlignLeft);
    return card;
}

void SettingsPage::setTarget(app::MiningTarget target)
{
    if (QAbstractButton *b = _targets->button(int(target)))
        b->setChecked(true);
}

// Shows or clears the note about an unusable saved address. The check is run again to get the
// reason, which stands as its own sentence between the address and the closing advice.
void SettingsPage::setRejectedPool(const std::optional<QString> &saved)
{
    if (!saved) {
        _poolRejected->setError(std::nullopt);
        return;
    }
    _poolRejected->setError(QStringLiteral("A previously saved pool address is not being used: ") + displaySafe(*saved)
                            + QStringLiteral(". ") + problemOfPool(*saved).value_or(QString())
                            + QStringLiteral(" Until it is replaced, this app mines on the project's own pool."));
}

void SettingsPage::setRejectedApi(const std::optional<QString> &saved)
{
    if (!saved) {
        _apiRejected->setError(std::nullopt);
        return;
    }
    _apiRejected->setError(QStringLiteral("A previously saved address is not being used: ") + displaySafe(*saved)
                           + QStringLiteral(". ") + problemOfApi(*saved).value_or(QString())
                           + QStringLiteral(" Until it is replaced, this app talks to the built-in server."));
}

// Ends as soon as the three reads are started and does not wait for them, so a slow or failed read
// does not hold up the others.
QCoro::Task<> SettingsPage::loadSaved()
{
    // The three reads run side by side; each applies its own result.
    QPointer<SettingsPage> self = this;
    // These lambdas capture nothing on purpose. Parameters are copied into the coroutine and live
    // as long as it does, while captures would die with the lambda when loadSaved returns, with
    // the read still waiting.
    auto target = [](QPointer<SettingsPage> page, app::SettingsStore &store) -> QCoro::Task<> {
        const app::MiningTarget saved = co_await store.minerTarget();
        if (page)
            page->setTarget(saved);
    };
    auto pool = [](QPointer<SettingsPage> page, app::SettingsStore &store) -> QCoro::Task<> {
        const QString saved = qs(co_await store.poolUrl());
        if (!page || !page->_poolField->text().isEmpty())
            co_return; // text typed in the meantime wins
        // An empty saved value goes into the field as it is and leaves the placeholder visible.
        if (saved.isEmpty() || !problemOfPool(saved)) {
            page->_poolField->setText(saved);
            page->setRejectedPool(std::nullopt);
        } else {
            // An unusable address is not put into the field; it appears in the note only, and the
            // field stays empty for a new one.
            page->setRejectedPool(saved);
        }
    };
    auto apiBase = [](QPointer<SettingsPage> page, app::SettingsStore &store) -> QCoro::Task<> {
        const QString saved = qs(co_await store.apiBase());
        // As with the pool, the field starts empty, so text in it now was typed while the read was
        // under way and is kept.
        if (!page || !page->_apiField->text().isEmpty())
            co_return;
        if (saved.isEmpty() || !problemOfApi(saved)) {
            page->_apiField->setText(saved);
            page->setRejectedApi(std::nullopt);
        } else {
            page->setRejectedApi(saved);
        }
    };
    start(target(self, _settings));
    start(pool(self, _settings));
    start(apiBase(self, _settings));
    co_return;
}

// Saves as soon as a radio button is clicked. Success is silent, and a failure is shown as a
// notice because this choice has no error label of its own.
QCoro::Task<> SettingsPage::chooseTarget(app::MiningTarget target)
{
    QPointer<SettingsPage> self = this;
    try {
        co_await _settings.setMinerTarget(target);
    } catch (const std::exception &e) {
        if (self)
            NoticeHost::show(self, saveFailure(e));
    }
}

// Checks, stores, then reports. A bad address stops before anything is written, so the earlier
// setting stays in force. Empty or blank text skips the check and is stored as empty, which
// selects the project's own pool.
QCoro::Task<> SettingsPage::_savePool()
{
    QPointer<SettingsPage> self = this;
    const QString text = _poolField->text().trimmed();
    if (!text.isEmpty()) {
        if (std::optional<QString> problem = problemOfPool(text)) {
            _poolError->setError(problem);
            co_return;
        }
    }
    try {
        co_await _settings.setPoolUrl(text.toStdString());
    } catch (const std::exception &e) {
        // The store may answer after the page is gone, and then there is no label left to write
        // to.
        if (self)
            self->_poolError->setError(saveFailure(e));
        co_return;
    }
    if (!self)
        co_return;
    // The stored text has passed the check or is empty, so neither an earlier error nor the note
    // about the old address holds any more.
    _poolError->setError(std::nullopt);
    setRejectedPool(std::nullopt);
    NoticeHost::show(this, QString::fromLatin1(kSaved));
}

// Follows the steps of _savePool, except that the normalized form is stored while the field keeps
// what was typed.
QCoro::Task<> SettingsPage::_saveApiBase()
{
    QPointer<SettingsPage> self = this;
    const QString text = _apiField->text().trimmed();
    if (!text.isEmpty()) {
        if (std::optional<QString> problem = problemOfApi(text)) {
            _apiError->setError(problem);
            co_return;
        }
    }
    try {
        // Normalizing happens inside the try block, so an exception from it is shown in the same
        // way as a failed write.
        co_await _settings.setApiBase(api::normalizeApiBase(text.toStdString()));
    } catch (const std::exception &e) {
        if (self)
            self->_apiError->setError(saveFailure(e));
        co_return;
    }
    if (!self)
        co_return;
    _apiError->setError(std::nullopt);
    setRejectedApi(std::nullopt);
    NoticeHost::show(this, QString::fromLatin1(kSaved));
}

QCoro::Task<> SettingsPage::_showPhrase()
{
    QPointer<SettingsPage> self = this;
    auto *warning = new MessageDialog(
        this, QStringLiteral("Before you reveal it"),
        QStringLiteral("Anyone who sees these 12 words can take every coin in this wallet. Make sure nobody is "
                       "watching the screen."),
        QStringLiteral("Cancel"), QStringLiteral("Show the words"));
    warning->setObjectName(QStringLiteral("revealWarningDialog"));
    const bool reveal = co_await ask(warning);
    // The page is checked before it becomes the parent of the second dialog. The phrase is not
    // read from the wallet until the warning has been accepted.
    if (!reveal || !self)
        co_return;
    auto *dialog = new MessageDialog(this, QStringLiteral("Recovery phrase"), QString(), QStringLiteral("Close"),
                                     QString());
    dialog->setObjectName(QStringLiteral("phraseDialog"));
    auto *chips = new PhraseChips(wordsOf(_wallet->mnemonic()), dialog);
    chips->setObjectName(QStringLiteral("phraseChips"));
    chips->setFixedWidth(kPhraseChipsMaxWidth);
    dialog->content()->addWidget(chips);
    // There is nothing to decide in this dialog, so its answer is ignored, and no member is used
    // after the wait.
    co_await ask(dialog);
}

// Needs two separate confirmations, and cancelling either one leaves the wallet file alone.
QCoro::Task<> SettingsPage::_wipe()
{
    QPointer<SettingsPage> self = this;
    auto *warning = new MessageDialog(
        this, QStringLiteral("Wipe this wallet?"),
        QStringLiteral("This deletes the wallet file from this computer. The only way back in is the 12-word "
                       "recovery phrase. If the phrase is not written down, the coins are gone for good."),
        QStringLiteral("Cancel"), QStringLiteral("Continue"));
    warning->setObjectName(QStringLiteral("wipeWarningDialog"));
    // The order matters: the wait comes first and self is read after it, so a page destroyed while
    // the dialog was open is noticed.
    if (!co_await ask(warning) || !self)
        co_return;
    if (!co_await ask(new WipeConfirmDialog(this)) || !self)
        co_return;
    // The callback runs only once wipe has returned. It may take this page down, so no member may
    // be used after it.
    _store.wipe();
    if (_onWiped)
        _onWiped();
}

} // namespace tamsel::ui
