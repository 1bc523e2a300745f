// displaySafe on any text, given as UTF-8 and as raw UTF-16 (which may hold
// lone surrogates): one short line without control or invisible characters,
// without blanks at either end, never empty.
#include "fuzz_support.h"

#include "ui/safe_display.h"

#include <QString>

#include <cstring>

using namespace tamsel;
using tamsel::fuzz::check;

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool isInvisible(char16_t c)
{
    return c == 0x00AD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F)
        || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069)
        || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

void checkShown(const QString &shown)
{
    check(!shown.isEmpty(), "the result is never empty");
    check(shown.size() <= ui::kDisplaySafeMaxUnits + 1, "the result is at most 200 units and an ellipsis");
    check(!shown.startsWith(u' ') && !shown.endsWith(u' '), "no blank at either end");
    check(!shown.contains(QStringLiteral("  ")), "blanks are folded");
    for (const QChar c : shown) {
        check(!isControl(c.unicode()), "no control characters");
        check(!isInvisible(c.unicode()), "no invisible or direction characters");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    checkShown(ui::displaySafeUtf8(std::string(fuzz::asText(data, size))));
    QString utf16(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    std::memcpy(utf16.data(), data, size / 2 * 2);
    checkShown(ui::displaySafe(utf16));
    return 0;
}
