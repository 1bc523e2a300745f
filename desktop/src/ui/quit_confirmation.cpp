/*
 * Asks in a MessageDialog parented to the given screen and passes its answer on as the coroutine's
 * result.
 */
#include "ui/quit_confirmation.h"

#include "ui/dialogs.h"

namespace tamsel::ui {

QCoro::Task<bool> confirmQuit(QPointer<QWidget> screen)
{
    // The QPointer turns null when the screen is destroyed before the call.
    if (!screen || !screen->isVisible())
        co_return true;
    auto *dialog = new MessageDialog(screen, QStringLiteral("Mining will stop"),
                                     QStringLiteral("Quitting stops the miner. Everything mined so far stays in the wallet."),
                                     QStringLiteral("Keep mining"), QStringLiteral("Quit"));
    dialog->setObjectName(QString::fromLatin1(kQuitDialogName));
    co_return co_await ask(dialog);
}

} // namespace tamsel::ui
