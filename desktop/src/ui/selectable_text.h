// Monospace text a user can select and copy, for long ids: a little smaller
// than body text so 64 hex digits fit one line of a column, and broken
// anywhere when the place is narrower (a label breaks only at blanks).
#pragma once

#include <QTextEdit>

namespace tamsel::ui {

class SelectableText : public QTextEdit {
    Q_OBJECT
public:
    explicit SelectableText(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return toPlainText(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int heightFor(int width) const;
    void fitHeight();
};

} // namespace tamsel::ui
