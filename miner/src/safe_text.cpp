/*
 * Passes the optional text to the shared display filter and returns UTF-8.
 */
#include "safe_text.h"

#include "ui/safe_display.h"

namespace tamsel::miner {

std::string cleanLine(const std::optional<std::string> &text)
{
    return ui::displaySafeUtf8(text).toStdString();
}

} // namespace tamsel::miner
