// Text looks the pages need beyond the type roles: semi-bold figures,
// monospace addresses and ids, and text a user can select and copy.
#pragma once

class QLabel;

namespace tamsel::ui {

void makeSemiBold(QLabel *label);

// Monospace, selectable with mouse and keyboard, never reflowed at blanks.
void makeMonospaceSelectable(QLabel *label);

} // namespace tamsel::ui
