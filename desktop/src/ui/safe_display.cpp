#include "ui/safe_display.h"

#include "api/messages.h"
#include "mining/block_history.h"

#include <QRegularExpression>

#include <string>
#include <unordered_set>

namespace tamsel::ui {

namespace {

constexpr char16_t kEllipsis = u'\u2026';
constexpr char kNoDetails[] = "no details";
constexpr char kFilePath[] = "(file path)";
constexpr char16_t kLoneSurrogateStandIn = u'\uE000';

// Both in the ECMAScript sense of \s: with Unicode properties PCRE2's \s takes
// the same characters (the one outlier, U+FEFF, is dropped before matching).
const QRegularExpression &paths()
{
    static const QRegularExpression re(
        QStringLiteral(R"re((?:(?<![A-Za-z])[A-Za-z]:(?=[\\/])|\\\\[^\\/\s"']*)(?:[\\/][^\\/"']*(?=[\\/]))*(?:[\\/][^\\/\s"']*)?)re"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression &whitespace()
{
    static const QRegularExpression re(QStringLiteral(R"(\s+)"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

bool isInvisible(char32_t cp)
{
    return cp == 0x00AD || cp == 0x061C || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F)
        || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x2066 && cp <= 0x2069)
        || cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB);
}

bool isControl(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Steps over the text by code point; a surrogate without its partner is a
// code point of its own and is kept.
QString withoutHiddenCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            // Every dropped or replaced code point lies in the first plane.
            out.append(c);
            out.append(text.at(++i));
            continue;
        }
        const char32_t cp = c.unicode();
        if (isInvisible(cp))
            continue;
        out.append(isControl(cp) ? QChar(u' ') : c);
    }
    return out;
}

// PCRE2 refuses a subject with a lone surrogate, while the expressions treat
// one like any other character that is neither a letter, a blank, a slash nor
// a quote. Matching runs on a copy in which each lone surrogate is such a
// character of the same length, and the pieces are taken from the original.
QString matchable(const QString &text)
{
    QString copy = text;
    const qsizetype n = copy.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = copy.at(i);
        if (c.isHighSurrogate() && i + 1 < n && copy.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            copy[i] = QChar(kLoneSurrogateStandIn);
    }
    return copy;
}

QString replaceAll(const QString &text, const QRegularExpression &re, const QString &replacement)
{
    QString out;
    qsizetype at = 0;
    auto it = re.globalMatch(matchable(text));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedLength() == 0)
            continue;
        out += QStringView(text).mid(at, m.capturedStart() - at);
        out += replacement;
        at = m.capturedEnd();
    }
    out += QStringView(text).mid(at);
    return out;
}

} // namespace

QString displaySafe(const std::optional<QString> &text)
{
    if (!text)
        return QString::fromLatin1(kNoDetails);
    QString s = withoutHiddenCharacters(*text);
    s = replaceAll(s, paths(), QString::fromLatin1(kFilePath));
    s = replaceAll(s, whitespace(), QStringLiteral(" "));
    while (s.startsWith(u' '))
        s.remove(0, 1);
    while (s.endsWith(u' '))
        s.chop(1);
    if (s.isEmpty())
        return QString::fromLatin1(kNoDetails);
    if (s.size() > kDisplaySafeMaxUnits)
        return s.left(kDisplaySafeMaxUnits) + QChar(kEllipsis);
    return s;
}

QString displaySafeUtf8(const std::optional<std::string> &text)
{
    if (!text)
        return displaySafe(std::nullopt);
    return displaySafe(QString::fromUtf8(text->data(), qsizetype(text->size())));
}

} // namespace tamsel::ui

namespace tamsel::ui {

namespace {
constexpr std::int64_t kEarliestBlockTime = 1;
constexpr std::int64_t kLatestBlockTime = 4102444799; // 2099-12-31 23:59:59 UTC
} // namespace

QString safeBlockTimeUtc(std::optional<std::int64_t> seconds)
{
    if (!seconds || *seconds < kEarliestBlockTime || *seconds > kLatestBlockTime)
        return QString::fromStdString(mining::formatBlockTimeUtc(std::nullopt));
    return QString::fromStdString(mining::formatBlockTimeUtc(seconds));
}

std::optional<QString> balanceProblem(const api::BalanceInfo &report)
{
    std::unordered_set<std::string> seen;
    for (const api::Utxo &coin : report.utxos) {
        if (!seen.insert(coin.txid + ":" + std::to_string(coin.vout)).second)
            return QStringLiteral("the same coin is listed twice");
    }
    if (std::optional<std::string> inconsistency = report.inconsistency())
        return QString::fromStdString(*inconsistency);
    return std::nullopt;
}

} // namespace tamsel::ui
