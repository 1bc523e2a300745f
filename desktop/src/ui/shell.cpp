/*
 * Builds the main screen and holds the objects that last as long as the wallet is open.
 * Construction runs in a fixed order: settings, the history that uses them, the miner made from
 * both, the close guard, the background loads and then the pages. Tab selections and found blocks
 * meet in one refresh signal for the Wallet page, and the send page is laid over the rest as a
 * temporary layer. On destruction the miner is let go to stop by itself, and the settings and
 * history are shared so that work still running can keep them.
 */
#include "ui/shell.h"

#include "ui/dialogs.h"
#include "ui/full_page.h"
#include "ui/mine_page.h"
#include "ui/placeholder_page.h"
#include "ui/quit_confirmation.h"
#include "ui/rail.h"
#include "ui/send.h"
#include "ui/settings_page.h"
#include "ui/theme.h"
#include "ui/wallet_page.h"

#include "api/api_base.h"
#include "api/client.h"
#include "api/messages.h"

#include <QButtonGroup>
#include <QCoroSignal>
#include <QHBoxLayout>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>

namespace tamsel::ui {

namespace {

constexpr int kRailWidth = 88;
constexpr int kRailTopMargin = 16;
constexpr int kRailSpacing = 12;

// The history for a page whose steps may outlive the shell: it keeps the
// store the history writes to alive as long as the history itself.
std::shared_ptr<mining::BlockHistory> withItsStore(std::shared_ptr<app::SettingsStore> store,
                                                   std::shared_ptr<mining::BlockHistory> history)
{
    // The returned pointer points at the history but counts references on the pair. A pair
    // destroys its second member first, so this hold on the history is dropped before the one on
    // its store.
    auto both = std::make_shared<std::pair<std::shared_ptr<app::SettingsStore>, std::shared_ptr<mining::BlockHistory>>>(
        std::move(store), std::move(history));
    return std::shared_ptr<mining::BlockHistory>(both, both->second.get());
}

// Starts a task nobody waits for; its failure leaves things as they were.
QCoro::Task<> ignoringFailure(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &) {
        // A failed load at shell start never stops the shell.
    }
}

} // namespace

Shell::Shell(std::shared_ptr<const wallet::Wallet> wallet, app::WalletStorage &store, std::function<void()> onWiped,
             app::WindowChannel &channel, ShellParts parts, QWidget *parent)
    : QWidget(parent),
      _wallet(std::move(wallet)),
      _store(store),
      _onWiped(std::move(onWiped)),
      _parts(std::move(parts)),
      _walletTabs(std::make_unique<app::ObservableCounter>())
{
    setObjectName(QStringLiteral("shell"));
    // The settings come first because the history is built on them, and miner() below needs both.
    _settings = _parts.settings();
    _history = std::make_shared<mining::BlockHistory>(*_settings);

    // Before the shell is first drawn: the miner, the guard, then the loads.
    app::CloseGuard(miner(), [self = QPointer<Shell>(this)]() -> QCoro::Task<bool> {
        // The guard can outlast the shell. With no shell left to ask, the answer is yes.
        if (!self)
            co_return true;
        co_return co_await self->_confirmQuit();
    }).install(channel);
    // Both pointers are parameters so that they are copied into the coroutine, the unnamed one
    // too. The store then outlives the load even if the shell is destroyed halfway.
    ignoringFailure([](std::shared_ptr<app::SettingsStore> /*keptAlive*/,
                       std::shared_ptr<mining::BlockHistory> history) -> QCoro::Task<> {
        co_await history->load();
    }(_settings, _history));
    ignoringFailure(miner()->load());

    _layers = new QStackedLayout(this);
    auto *main = new QWidget(this);
    main->setObjectName(QStringLiteral("shellMain"));
    auto *row = new QHBoxLayout(main);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildRail());
    auto *divider = new QFrame(main);
    setRole(divider, "divider");
    divider->setFixedWidth(1);
    row->addWidget(divider);

    _pages = new QStackedWidget(main);
    _pages->setObjectName(QStringLiteral("shellPages"));
    // The order must match Destination, because select uses the same number as page index and as
    // button id.
    _pages->addWidget(_makeWalletPage());
    _pages->addWidget(_makeMinePage());
    _pages->addWidget(_makeSettingsPage());
    row->addWidget(_pages, 1);
    _layers->addWidget(main);
    // The first page shown is the Wallet page; it refreshes on its own when
    // made, so this is not counted as a selection.
    _group->button(WalletTab)->setChecked(true);
    _pages->setCurrentIndex(WalletTab);
}

Shell::~Shell()
{
    // The miner stops on its own time and then deletes itself; the guard
    // still installed sees it gone and lets the window close.
    if (_miner)
        _miner.release()->disposeAsync();
    // Resetting the counter here ends its connections before the child widgets go. The refresh
    // signal is a child of the shell and is deleted with it, so its pointer is only cleared.
    _walletTabs.reset();
    _walletRefresh = nullptr;
}

QWidget *Shell::buildRail()
{
    auto *rail = new QFrame(this);
    rail->setObjectName(QStringLiteral("navigationRail"));
    setRole(rail, "rail");
    rail->setFixedWidth(kRailWidth);
    auto *column = new QVBoxLayout(rail);
    column->setContentsMargins(0, kRailTopMargin, 0, kRailTopMargin);
    column->setSpacing(kRailSpacing);
    auto *group = new QButtonGroup(rail);
    group->setExclusive(true);
    const struct {
        const char *label;
        const char *name;
        Icon outlined;
        Icon filled;
    } items[] = {
        {"Wallet", "walletTab", Icon::WalletOutline, Icon::WalletFilled},
        {"Mine", "mineTab", Icon::ChipOutline, Icon::ChipFilled},
        {"Settings", "settingsTab", Icon::GearOutline, Icon::GearFilled},
    };
    // The loop index becomes the button id, so the rows above must stay in the order of
    // Destination.
    for (int i = 0; i < 3; ++i) {
        auto *button = new RailButton(QString::fromLatin1(items[i].label), items[i].outlined, items[i].filled, rail);
        button->setObjectName(QString::fromLatin1(items[i].name));
        group->addButton(button, i);
        column->addWidget(button, 0, Qt::AlignHCenter);
        // clicked also fires for the tab that is already selected, so clicking Wallet again
        // refreshes its page.
        connect(button, &QAbstractButton::clicked, this, [this, i] { select(i); });
    }
    column->addStretch(1);
    _group = group;
    return rail;
}

// Numbers outside 0 to 2 are ignored. Checking the button matters when code calls this rather than
// a click; it does not emit clicked, so there is no loop.
void Shell::select(int destination)
{
    if (destination < WalletTab || destination > SettingsTab)
        return;
    _selected = destination;
    if (QAbstractButton *b = _group->button(destination))
        b->setChecked(true);
    _pages->setCurrentIndex(destination);
    if (destination == WalletTab)
        _walletTabs->increment();
}

// Made on first use and then reused, so the two sources are connected once. It may also create the
// miner, whose signal it needs.
RefreshSignal *Shell::walletRefresh()
{
    if (!_walletRefresh) {
        _walletRefresh = new RefreshSignal(this);
        connect(_walletTabs.get(), &app::ObservableCounter::changed, _walletRefresh, &RefreshSignal::fired);
        connect(miner(), &app::MinerControl::foundBlocksChanged, _walletRefresh, &RefreshSignal::fired);
    }
    return _walletRefresh;
}

// Created on the first call, which must come after the settings and history are set.
app::MinerControl *Shell::miner()
{
    if (!_miner)
        _miner = _parts.miner(*_wallet, _settings, _history);
    return _miner.get();
}

// The address is read anew for each client, so a changed setting applies from the next one on. No
// member is used after the wait.
QCoro::Task<std::unique_ptr<api::ApiClient>> Shell::_api()
{
    const std::string saved = co_await _settings->apiBase();
    co_return std::make_unique<api::ApiClient>(api::safeApiBase(saved));
}

QCoro::Task<> Shell::_send(const api::BalanceInfo &balance)
{
    QPointer<QWidget> page = _makeSendPage(balance);
    _layers->addWidget(page);
    _layers->setCurrentWidget(page);
    if (auto *full = qobject_cast<FullPage *>(page.data())) {
        // The wait can end in two ways, by the page closing or by its destruction; without the
        // second, a shell torn down with the page open would leave this step waiting forever.
        // Which one it was is read from the page pointer, which Qt clears before destroyed is
        // emitted.
        auto outcome = std::make_unique<detail::Outcome>();
        detail::Outcome *raw = outcome.get();
        connect(full, &FullPage::closed, raw, [raw] { emit raw->decided(true); });
        connect(full, &QObject::destroyed, raw, [raw] { emit raw->decided(false); });
        co_await qCoro(raw, &detail::Outcome::decided);
    }
    // A page destroyed with the shell leaves nothing to tidy up.
    if (!page)
        co_return;
    // Removing the current layer brings back the one below: with main at 0 and the send page at 1,
    // index 0 becomes current.
    _layers->removeWidget(page);
    // Deletion is put off because the page may still be inside the signal that woke this step.
    page->deleteLater();
}

QCoro::Task<bool> Shell::_confirmQuit()
{
    co_return co_await confirmQuit(this);
}

QWidget *Shell::_makeWalletPage()
{
    auto *page = new WalletPage(
        QString::fromStdString(_wallet->address()), [this] { return _api(); }, withItsStore(_settings, _history),
        [this](const api::BalanceInfo &balance) { return _send(balance); });
    page->setObjectName(QStringLiteral("walletPage"));
    page->setRefreshSignal(walletRefresh());
    return page;
}

// Without a controller a placeholder takes the same place and name, so the page numbers stay
// right.
QWidget *Shell::_makeMinePage()
{
    QWidget *page = nullptr;
    if (mining::MinerController *controller = miner()->controller())
        page = new MinePage(*controller, withItsStore(_settings, _history));
    else
        page = new PlaceholderPage(QStringLiteral("Mine"), false);
    page->setObjectName(QStringLiteral("minePage"));
    return page;
}

QWidget *Shell::_makeSettingsPage()
{
    auto *page = new SettingsPage(_wallet, _store, *_settings, _onWiped);
    page->setObjectName(QStringLiteral("settingsPage"));
    return page;
}

// Made anew for each payment with the balance of that moment, unlike the three kept pages.
QWidget *Shell::_makeSendPage(const api::BalanceInfo &balance)
{
    auto *page = new SendPage(_wallet, balance, [this] { return _api(); });
    page->setObjectName(QStringLiteral("sendPage"));
    return page;
}

} // namespace tamsel::ui
