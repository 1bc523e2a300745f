// The small widgets every screen is built from: buttons of the three kinds,
// cards, chips, error texts, warnings and the damaged-file style notice box.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include <optional>

class QVBoxLayout;

namespace tamsel::ui {

// Material buttons: filled (primary action), outlined, text, and outlined in
// the error colour for destructive actions.
QPushButton *filledButton(const QString &text, QWidget *parent = nullptr);
QPushButton *outlinedButton(const QString &text, QWidget *parent = nullptr);
QPushButton *textButton(const QString &text, QWidget *parent = nullptr);
QPushButton *dangerButton(const QString &text, QWidget *parent = nullptr);

// A label with one of the type roles ("title", "headline", "subtitle",
// "small", "cardTitle", "fieldLabel"); body text when role is null.
QLabel *textLabel(const QString &text, const char *role = nullptr, QWidget *parent = nullptr);

// A card: a rounded surface with a title and a column of content.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(const QString &title, QWidget *parent = nullptr);

    QVBoxLayout *body() const { return _body; }
    QLabel *titleLabel() const { return _title; }

private:
    QLabel *_title;
    QVBoxLayout *_body;
};

// Text in the error colour, hidden while there is no text.
class ErrorLabel : public QLabel {
    Q_OBJECT
public:
    explicit ErrorLabel(QWidget *parent = nullptr);

    void setError(const std::optional<QString> &text);
};

// A warning: the warning-triangle icon beside wrapped text.
class WarningLine : public QWidget {
    Q_OBJECT
public:
    explicit WarningLine(const QString &text, QWidget *parent = nullptr);

    QLabel *textLabel() const { return _text; }

private:
    QLabel *_text;
};

// A notice box in the error-container colours with a warning icon.
class ErrorNotice : public QFrame {
    Q_OBJECT
public:
    explicit ErrorNotice(const QString &text, QWidget *parent = nullptr);

    QLabel *textLabel() const { return _text; }

private:
    QLabel *_text;
};

// One compact chip of text.
class Chip : public QLabel {
    Q_OBJECT
public:
    explicit Chip(const QString &text, QWidget *parent = nullptr);
};

// Numbered chips for the words of a recovery phrase ("1. word", ...), wrapping
// onto as many lines as they need.
class PhraseChips : public QWidget {
    Q_OBJECT
public:
    explicit PhraseChips(const QStringList &words, QWidget *parent = nullptr);

    // The chip texts in order, for tests and accessibility.
    QStringList chipTexts() const;

    bool hasHeightForWidth() const override { return true; }
    // Never wider than the widget may be, so a narrow chip block is measured
    // at the width it really gets.
    int heightForWidth(int width) const override;
    // With a width limit, the block's size is known without asking for a
    // width first, so dialogs size themselves right.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace tamsel::ui
