/*
 * Answers method calls on the window channel that ask whether the window may close. A handler
 * stays in place until another is installed, and unknown methods get an empty QVariant.
 * shouldClose() checks the miner, then asks the user, then stops the miner, so a refusal leaves
 * mining untouched.
 */
#include "app/close_guard.h"

namespace tamsel::app {

namespace {

bool isShouldClose(const QString &method)
{
    return method == QLatin1String(kShouldCloseMethod);
}

} // namespace

CloseGuard::CloseGuard(MinerControl *miner, QuitConfirmation confirmQuit)
    : _miner(miner), _confirmQuit(std::move(confirmQuit))
{
}

void CloseGuard::installDefault(WindowChannel &channel)
{
    channel.setMethodCallHandler([](QString method, QVariant) -> QCoro::Task<QVariant> {
        if (isShouldClose(method))
            co_return QVariant(true);
        co_return QVariant();
    });
}

void CloseGuard::install(WindowChannel &channel) const
{
    // The handler owns this copy, so it does not depend on the lifetime of the guard it was
    // installed from.
    CloseGuard guard = *this;
    channel.setMethodCallHandler([guard](QString method, QVariant) -> QCoro::Task<QVariant> {
        if (!isShouldClose(method))
            co_return QVariant();
        co_return QVariant(co_await guard.shouldClose());
    });
}

QCoro::Task<bool> CloseGuard::shouldClose() const
{
    // Copies: the guard that asked may be replaced while this runs.
    QPointer<MinerControl> miner = _miner;
    QuitConfirmation confirm = _confirmQuit;
    if (!miner || !miner->running())
        co_return true;
    // With no confirmation callback the answer counts as yes.
    const bool quit = confirm ? co_await confirm() : true;
    if (!quit)
        co_return false;
    // Checked again because the miner may have been deleted while the question was open; the
    // QPointer is then null.
    if (miner)
        co_await miner->stop();
    co_return true;
}

} // namespace tamsel::app
