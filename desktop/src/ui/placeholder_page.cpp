/*
 * Builds a page that holds nothing but a centred title in a scrolling column and, if asked for, a
 * Back button.
 */
#include "ui/placeholder_page.h"

#include "ui/column.h"
#include "ui/kit.h"
#include "ui/theme.h"

#include <QVBoxLayout>

namespace tamsel::ui {

PlaceholderPage::PlaceholderPage(const QString &title, bool withBack, QWidget *parent) : FullPage(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new ScrollColumn(kColumnMaxWidth, true, this);
    layout->addWidget(scroll);
    QLabel *heading = textLabel(title, "title", this);
    heading->setAlignment(Qt::AlignHCenter);
    scroll->column()->addWidget(heading);
    if (withBack) {
        QPushButton *back = textButton(QStringLiteral("Back"), this);
        back->setObjectName(QStringLiteral("backButton"));
        // Connects signal to signal: a click emits closed, and the page neither hides nor deletes
        // itself here.
        connect(back, &QPushButton::clicked, this, &FullPage::closed);
        scroll->column()->addWidget(back, 0, Qt::AlignHCenter);
    }
}

} // namespace tamsel::ui
