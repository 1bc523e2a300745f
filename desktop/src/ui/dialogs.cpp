/*
 * Builds a modal dialog from top to bottom and turns the way it ends into a bool that a coroutine
 * can await. Both buttons go through QDialog's accept and reject, so a click ends in finished()
 * just as Esc does, and ask() maps that result to its answer. A dialog destroyed while waiting is
 * handled by a second connection.
 */
#include "ui/dialogs.h"

#include "ui/kit.h"
#include "ui/theme.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tamsel::ui {

namespace {
constexpr int kDialogWidth = 420;
constexpr int kDialogPadding = 24;
} // namespace

MessageDialog::MessageDialog(QWidget *parent, const QString &title, const QString &text, const QString &cancelText,
                             const QString &acceptText)
    : QDialog(parent)
{
    setRole(this, "dialog");
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(kDialogWidth);
    // Multiplied before dividing: 420 * 3 / 2 = 630.
    setMaximumWidth(kDialogWidth * 3 / 2);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kDialogPadding, kDialogPadding, kDialogPadding, kDialogPadding);
    layout->setSpacing(16);
    QLabel *heading = textLabel(title, "title", this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(heading);
    if (!text.isEmpty()) {
        QLabel *body = textLabel(text, "subtitle", this);
        body->setObjectName(QStringLiteral("dialogText"));
        layout->addWidget(body);
    }
    _content = new QVBoxLayout;
    _content->setSpacing(12);
    layout->addLayout(_content);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    if (!cancelText.isEmpty()) {
        _cancel = textButton(cancelText, this);
        _cancel->setObjectName(QStringLiteral("dialogCancel"));
        connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
        actions->addWidget(_cancel);
    }
    if (!acceptText.isEmpty()) {
        _accept = filledButton(acceptText, this);
        _accept->setObjectName(QStringLiteral("dialogAccept"));
        connect(_accept, &QPushButton::clicked, this, &QDialog::accept);
        actions->addWidget(_accept);
    }
    layout->addLayout(actions);
}

// The by-value pointer lives in the coroutine frame and turns null if the dialog is destroyed
// during the wait.
QCoro::Task<bool> ask(QPointer<QDialog> dialog)
{
    if (!dialog)
        co_return false;
    // Owned by the coroutine frame, so the receiver of both connections outlives the wait.
    auto outcome = std::make_unique<detail::Outcome>();
    detail::Outcome *raw = outcome.get();
    QObject::connect(dialog, &QDialog::finished, raw,
                     [raw](int result) { emit raw->decided(result == QDialog::Accepted); });
    // A parent that goes away takes the dialog with it; that answers "no".
    QObject::connect(dialog, &QObject::destroyed, raw, [raw] { emit raw->decided(false); });
    // Returns at once, with no nested event loop; the answer arrives while the coroutine is
    // suspended below.
    dialog->open();
    const auto accepted = co_await qCoro(raw, &detail::Outcome::decided);
    // Null after destruction. Otherwise the connections go first, so the coming destroyed() emits
    // no second answer, and deletion is deferred because this code may be running inside the
    // dialog's own finished() signal.
    if (dialog) {
        QObject::disconnect(dialog, nullptr, raw, nullptr);
        dialog->deleteLater();
    }
    co_return accepted;
}

} // namespace tamsel::ui
