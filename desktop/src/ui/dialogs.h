// Modal dialogs with a title, a text and up to two actions, awaited as
// coroutines: dismissing a dialog (Esc, closing it) is the "no choice" answer.
#pragma once

#include <QDialog>
#include <QPointer>

#include <QCoroTask>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tamsel::ui {

class MessageDialog : public QDialog {
    Q_OBJECT
public:
    // cancelText: the text button that answers false; acceptText: the filled
    // button that answers true (no button when empty).
    MessageDialog(QWidget *parent, const QString &title, const QString &text, const QString &cancelText,
                  const QString &acceptText);

    // Room for content between the text and the actions.
    QVBoxLayout *content() const { return _content; }
    QPushButton *acceptButton() const { return _accept; }
    QPushButton *cancelButton() const { return _cancel; }

private:
    QVBoxLayout *_content;
    QPushButton *_cancel = nullptr;
    QPushButton *_accept = nullptr;
};

namespace detail {
// Carries an answer out of a dialog or page, also when it is destroyed first.
class Outcome : public QObject {
    Q_OBJECT
signals:
    void decided(bool accepted);
};
} // namespace detail

// Shows the dialog window-modal and yields true only when it was accepted.
// The dialog is deleted afterwards; a dialog whose parent goes away yields false.
QCoro::Task<bool> ask(QPointer<QDialog> dialog);

} // namespace tamsel::ui
