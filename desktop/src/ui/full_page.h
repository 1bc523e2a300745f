// A page that covers the whole window above the shell (the send page), and
// tells when it has been closed.
#pragma once

#include <QWidget>

namespace tamsel::ui {

class FullPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    void closed();
};

} // namespace tamsel::ui
