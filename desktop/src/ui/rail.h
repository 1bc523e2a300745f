// The navigation rail: one destination per button, an icon above an
// always-shown label, the selected one with a filled icon on a pill.
#pragma once

#include "ui/icons.h"

#include <QAbstractButton>

namespace tamsel::ui {

class RailButton : public QAbstractButton {
    Q_OBJECT
public:
    RailButton(const QString &label, Icon outlined, Icon filled, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Icon _outlined;
    Icon _filled;
    bool _hovered = false;
};

} // namespace tamsel::ui
