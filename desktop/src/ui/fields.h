// Labelled text fields: the label above, the field below, with automatic
// correction and input suggestions off (they are for addresses and phrases).
#pragma once

#include <QPlainTextEdit>
#include <QLineEdit>
#include <QWidget>

class QLabel;

namespace tamsel::ui {

class LineField : public QWidget {
    Q_OBJECT
public:
    LineField(const QString &label, const QString &hint, QWidget *parent = nullptr);

    QLineEdit *edit() const { return _edit; }
    QLabel *label() const { return _label; }

private:
    QLabel *_label;
    QLineEdit *_edit;
};

// A multi-line field between a minimum and a maximum number of lines high.
class TextField : public QWidget {
    Q_OBJECT
public:
    TextField(const QString &label, int minLines, int maxLines, QWidget *parent = nullptr);

    QPlainTextEdit *edit() const { return _edit; }
    QLabel *label() const { return _label; }

private:
    QLabel *_label;
    QPlainTextEdit *_edit;
};

} // namespace tamsel::ui
