#include "safe_text.h"

#include <QRegularExpression>
#include <QString>

namespace tamsel::miner {

namespace {

constexpr qsizetype kMaxUnits = 200;
constexpr const char *kNoDetails = "no details";

// Invisible and direction-changing characters: dropped without a trace.
bool invisible(char32_t c)
{
    return c == 0x00AD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

bool control(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

std::string cleanLine(const std::optional<std::string> &text)
{
    if (!text)
        return kNoDetails;
    QString line;
    for (const char32_t c : QString::fromUtf8(*text).toUcs4()) {
        if (invisible(c))
            continue;
        if (control(c))
            line += QLatin1Char(' ');
        else
            line += QString::fromUcs4(&c, 1);
    }
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    line = line.replace(whitespace, QStringLiteral(" ")).trimmed();
    if (line.isEmpty())
        return kNoDetails;
    if (line.size() > kMaxUnits)
        line = line.left(kMaxUnits) + QChar(0x2026);
    return line.toStdString();
}

} // namespace tamsel::miner
