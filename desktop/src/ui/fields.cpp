#include "ui/fields.h"

#include "ui/kit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

namespace tamsel::ui {

namespace {
constexpr int kLabelGap = 4;
// Padding and border of a text field in the style sheet, top and bottom together.
constexpr int kFieldChrome = 20;

// No prediction, no suggestions, no auto-capitalisation: these fields take
// addresses and recovery words, and platform input methods must not learn them.
constexpr Qt::InputMethodHints kPlainInput =
    Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData | Qt::ImhPreferLowercase;

QVBoxLayout *column(QWidget *owner)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kLabelGap);
    return layout;
}
} // namespace

LineField::LineField(const QString &label, const QString &hint, QWidget *parent) : QWidget(parent)
{
    QVBoxLayout *layout = column(this);
    _label = textLabel(label, "fieldLabel", this);
    _edit = new QLineEdit(this);
    _edit->setPlaceholderText(hint);
    _edit->setInputMethodHints(kPlainInput);
    _edit->setAccessibleName(label);
    _label->setBuddy(_edit);
    layout->addWidget(_label);
    layout->addWidget(_edit);
}

TextField::TextField(const QString &label, int minLines, int maxLines, QWidget *parent) : QWidget(parent)
{
    QVBoxLayout *layout = column(this);
    _label = textLabel(label, "fieldLabel", this);
    _edit = new QPlainTextEdit(this);
    _edit->setInputMethodHints(kPlainInput | Qt::ImhMultiLine);
    _edit->setTabChangesFocus(true);
    _edit->setAccessibleName(label);
    const int line = QFontMetrics(_edit->font()).lineSpacing();
    _edit->setMinimumHeight(minLines * line + kFieldChrome);
    _edit->setMaximumHeight(maxLines * line + kFieldChrome);
    _label->setBuddy(_edit);
    layout->addWidget(_label);
    layout->addWidget(_edit);
}

} // namespace tamsel::ui
