/*
 * Builds a fixed page of icon, explanation and one button, centred in a scrolling column. It holds
 * no wallet state: a click just runs the callback given to the constructor, and WalletGate uses
 * that to load the file again and put up whichever screen fits the result.
 */
#include "ui/unreadable_wallet_screen.h"

#include "ui/column.h"
#include "ui/icons.h"
#include "ui/kit.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tamsel::ui {

UnreadableWalletScreen::UnreadableWalletScreen(std::function<void()> retry, QWidget *parent)
    : QWidget(parent), _retry(std::move(retry))
{
    setObjectName(QStringLiteral("unreadableWalletScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new ScrollColumn(kColumnMaxWidth, true, this);
    layout->addWidget(scroll);
    QVBoxLayout *column = scroll->column();

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("lockIcon"));
    // Rendered once for the pixel ratio at construction; the label is then fixed to the same size
    // in logical pixels.
    icon->setPixmap(iconPixmap(Icon::LockOutline, QColor(color::error), kErrorIconSize, devicePixelRatioF()));
    icon->setFixedSize(kErrorIconSize, kErrorIconSize);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    QLabel *title = textLabel(QStringLiteral("Could not read the wallet file"), "title", this);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    column->addWidget(textLabel(
        QStringLiteral("The wallet is stored in your user profile, and the app could not open it just now. "
                       "Antivirus software holding the file is the usual cause; closing it, or restarting "
                       "Windows, normally clears it."),
        "subtitle", this));
    column->addWidget(textLabel(
        QStringLiteral("The file itself is most likely fine, so do not start a new wallet yet \u2014 that would "
                       "set this one aside and mine to a different address."),
        "subtitle", this));

    QPushButton *tryAgain = filledButton(QStringLiteral("Try again"), this);
    tryAgain->setObjectName(QStringLiteral("tryAgainButton"));
    // WalletGate's callback replaces this screen while the click is still being handled. It
    // removes the old one with deleteLater(), so _retry stays alive until the call returns.
    connect(tryAgain, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so without a callback the click does
        // nothing.
        if (_retry)
            _retry();
    });
    column->addSpacing(8);
    column->addWidget(tryAgain, 0, Qt::AlignHCenter);
}

} // namespace tamsel::ui
