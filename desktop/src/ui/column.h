// A centred column of limited width that scrolls when the window is too short.
#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace tamsel::ui {

class ScrollColumn : public QScrollArea {
    Q_OBJECT
public:
    // centreVertically: the content sits in the middle of a tall window
    // instead of at its top.
    ScrollColumn(int maxWidth, bool centreVertically, QWidget *parent = nullptr);

    // The column's layout; add the content here.
    QVBoxLayout *column() const { return _column; }

private:
    QVBoxLayout *_column;
};

} // namespace tamsel::ui
