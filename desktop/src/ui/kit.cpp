/*
 * Builds the shared widgets by giving each a role name through setRole() and fixing the behaviour
 * that goes with it. The button functions share one helper, and labels with running text share
 * another that wraps and shows plain text. Composite widgets create their parts as children, so
 * Qt's parent ownership frees them.
 */
#include "ui/kit.h"

#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tamsel::ui {

namespace {

constexpr int kCardPadding = 20;
constexpr int kCardSpacing = 12;
constexpr int kChipSpacing = 8;

QPushButton *button(const QString &text, const char *role, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    setRole(b, role);
    b->setCursor(Qt::PointingHandCursor);
    // Inside a dialog, Enter would otherwise press an auto-default button that merely has the
    // focus.
    b->setAutoDefault(false);
    return b;
}

QLabel *iconLabel(QWidget *parent, QColor color)
{
    auto *icon = new QLabel(parent);
    icon->setObjectName(QStringLiteral("warningIcon"));
    // The parent is read for its pixel ratio, so it must not be null. The pixmap is rendered once,
    // for the ratio at construction.
    icon->setPixmap(iconPixmap(Icon::Warning, color, kInlineIconSize, parent->devicePixelRatioF()));
    icon->setFixedSize(kInlineIconSize, kInlineIconSize);
    icon->setAlignment(Qt::AlignTop);
    return icon;
}

QLabel *wrappedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Without this QLabel guesses the format, and text that looks like markup would be rendered
    // instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

} // namespace

QPushButton *filledButton(const QString &text, QWidget *parent)
{
    return button(text, "filled", parent);
}

QPushButton *outlinedButton(const QString &text, QWidget *parent)
{
    return button(text, "outlined", parent);
}

QPushButton *textButton(const QString &text, QWidget *parent)
{
    return button(text, "text", parent);
}

QPushButton *dangerButton(const QString &text, QWidget *parent)
{
    return button(text, "danger", parent);
}

QLabel *textLabel(const QString &text, const char *role, QWidget *parent)
{
    QLabel *label = wrappedLabel(text, parent);
    if (role)
        setRole(label, role);
    return label;
}

Card::Card(const QString &title, QWidget *parent) : QFrame(parent)
{
    setRole(this, "card");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    layout->setSpacing(kCardSpacing);
    _title = textLabel(title, "cardTitle", this);
    layout->addWidget(_title);
    // The body is a nested layout, so widgets added to it become children of the card. The title
    // label exists even for an empty title, so callers can fill it later.
    _body = new QVBoxLayout;
    _body->setSpacing(kCardSpacing);
    layout->addLayout(_body);
}

ErrorLabel::ErrorLabel(QWidget *parent) : QLabel(parent)
{
    setRole(this, "error");
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    hide();
}

void ErrorLabel::setError(const std::optional<QString> &text)
{
    setText(text.value_or(QString()));
    // Visibility follows whether a value is present, not its length: an empty string still shows
    // the label, while std::nullopt clears and hides it.
    setVisible(text.has_value());
}

WarningLine::WarningLine(const QString &text, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kCardSpacing);
    // Top alignment keeps the icon beside the first line when the text wraps.
    row->addWidget(iconLabel(this, QColor(color::error)), 0, Qt::AlignTop);
    _text = wrappedLabel(text, this);
    row->addWidget(_text, 1);
}

ErrorNotice::ErrorNotice(const QString &text, QWidget *parent) : QFrame(parent)
{
    setRole(this, "errorNotice");
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(kCardSpacing);
    row->addWidget(iconLabel(this, QColor(color::onErrorContainer)), 0, Qt::AlignTop);
    _text = wrappedLabel(text, this);
    row->addWidget(_text, 1);
}

Chip::Chip(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setRole(this, "chip");
    setTextFormat(Qt::PlainText);
}

PhraseChips::PhraseChips(const QStringList &words, QWidget *parent) : QWidget(parent)
{
    auto *flow = new FlowLayout(this, kChipSpacing);
    // Numbers start at 1. The word is inserted last, so a percent sign in it is not taken for a
    // placeholder.
    for (qsizetype i = 0; i < words.size(); ++i)
        flow->addWidget(new Chip(QStringLiteral("%1. %2").arg(i + 1).arg(words[i]), this));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

int PhraseChips::heightForWidth(int width) const
{
    // With a maximum width of 300, an offer of 500 is measured at 300, which gives the taller
    // height really needed.
    return layout()->heightForWidth(qMin(width, maximumWidth()));
}

QSize PhraseChips::sizeHint() const
{
    // QWIDGETSIZE_MAX is Qt's default maximum, so reaching it means that no limit was set.
    if (maximumWidth() >= QWIDGETSIZE_MAX)
        return QWidget::sizeHint();
    return {maximumWidth(), heightForWidth(maximumWidth())};
}

QSize PhraseChips::minimumSizeHint() const
{
    if (maximumWidth() >= QWIDGETSIZE_MAX)
        return QWidget::minimumSizeHint();
    // With a limit, the minimum equals the full size, so a layout cannot squeeze rows of chips
    // away.
    return sizeHint();
}

QStringList PhraseChips::chipTexts() const
{
    QStringList texts;
    // The constructor makes each chip a direct child in word order, and the texts include their
    // numbers.
    for (const Chip *chip : findChildren<Chip *>(Qt::FindDirectChildrenOnly))
        texts << chip->text();
    return texts;
}

} // namespace tamsel::ui
