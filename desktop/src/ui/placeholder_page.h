// Stands in for a page that this build does not have yet.
#pragma once

#include "ui/full_page.h"

namespace tamsel::ui {

class PlaceholderPage : public FullPage {
    Q_OBJECT
public:
    // withBack: a page shown above the shell gets a way back.
    PlaceholderPage(const QString &title, bool withBack, QWidget *parent = nullptr);
};

} // namespace tamsel::ui
