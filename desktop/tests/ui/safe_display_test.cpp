/*
 * Checks what outside text, block times and balance reports turn into before a page shows them. A
 * table of cases drives one parameterised test, which compares the cleaned text with the exact
 * text expected. Plain tests then cover malformed UTF-8, the range of block times that are shown
 * instead of a dash, and which problem of a balance report is named first. All inputs are built in
 * place, so no test needs a server or a window, or depends on another having run.
 */
#include "ui/safe_display.h"

#include "api/messages.h"

#include <limits>

#include <gtest/gtest.h>

using tamsel::ui::displaySafe;

namespace {

struct Case {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char *name;
    std::optional<QString> input;
    QString expected;
};

class DisplaySafe : public ::testing::TestWithParam<Case> {};

TEST_P(DisplaySafe, CleansTheText)
{
    // Compared as UTF-16 code units, because some rows hold half a surrogate pair, which a
    // conversion to UTF-8 would not preserve.
    EXPECT_EQ(displaySafe(GetParam().input).toStdU16String(), GetParam().expected.toStdU16String());
}

// Expected whenever nothing visible is left: no text, empty text, only blanks and breaks, or only
// invisible characters.
const QString kNoDetails = QStringLiteral("no details");

// Folders in a path may contain blanks, but its last name ends at the first one, so "file
// name.txt" leaves " name.txt" behind. The limit is 200 UTF-16 units, counted after blanks are
// folded and trimmed; longer text keeps its first 200 and gains an ellipsis. In the last row 199
// letters and a two-unit emoji make 201, so the cut falls after the emoji's first unit.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplaySafe,
    ::testing::Values(
        Case{"None", std::nullopt, kNoDetails},
        Case{"Empty", QString(), kNoDetails},
        Case{"OnlyBlanksAndBreaks", QStringLiteral("  \r\n\t  \n"), kNoDetails},
        Case{"OnlyInvisible", QStringLiteral("\u200B\uFEFF\u202E"), kNoDetails},
        Case{"QuotedWindowsPath",
             QStringLiteral("Cannot open file, path = 'C:\\Users\\Some User\\Documents\\notes.txt' (OS Error: access denied)"),
             QStringLiteral("Cannot open file, path = '(file path)' (OS Error: access denied)")},
        Case{"FinalNameEndsAtBlank", QStringLiteral("C:\\Users\\Some User\\file name.txt"),
             QStringLiteral("(file path) name.txt")},
        Case{"NetworkPath", QStringLiteral("\\\\server\\share\\dir\\x.log missing"), QStringLiteral("(file path) missing")},
        Case{"ForwardSlashDrivePath", QStringLiteral("see d:/data/wallet.dat now"), QStringLiteral("see (file path) now")},
        Case{"Ratio", QStringLiteral("ratio 3:4"), QStringLiteral("ratio 3:4")},
        Case{"HttpsAddress", QStringLiteral("failed https://api.example.org/api/mobile/balance?x=1"),
             QStringLiteral("failed https://api.example.org/api/mobile/balance?x=1")},
        Case{"DriveLetterAfterLetterIsNoPath", QStringLiteral("abc:\\x"), QStringLiteral("abc:\\x")},
        Case{"LineBreaksAndTab", QStringLiteral("line one\r\n\tline two"), QStringLiteral("line one line two")},
        Case{"ControlCharactersBecomeBlanks", QStringLiteral("a\u0007b\u0085c\u007Fd"), QStringLiteral("a b c d")},
        Case{"ZeroWidthSpaceRemoved", QStringLiteral("pass\u200Bword"), QStringLiteral("password")},
        Case{"RightToLeftOverrideRemoved", QStringLiteral("file\u202Etxt.exe"), QStringLiteral("filetxt.exe")},
        Case{"UnicodeSpacesFold", QStringLiteral("a\u00A0\u3000 b\u2028c"), QStringLiteral("a b c")},
        Case{"SurrogatePairKept", QStringLiteral("ok \U0001F600 done"), QStringLiteral("ok \U0001F600 done")},
        Case{"LoneSurrogateKeptAndPathStillFound",
             QStringLiteral("x ") + QChar(0xD800) + QStringLiteral(" C:\\a b\\c.txt"),
             QStringLiteral("x ") + QChar(0xD800) + QStringLiteral(" (file path)")},
        Case{"TwoHundredUnchanged", QString(200, u'a'), QString(200, u'a')},
        Case{"TwoHundredOneCut", QString(201, u'a'), QString(200, u'a') + QChar(0x2026)},
        Case{"LimitCountsAfterFolding", QStringLiteral("  ") + QString(200, u'b') + QStringLiteral("  "),
             QString(200, u'b')},
        Case{"LimitInCodeUnits", QString(199, u'c') + QStringLiteral("\U0001F600"),
             QString(199, u'c') + QChar(0xD83D) + QChar(0x2026)}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The byte 0xFF never occurs in UTF-8, so it becomes U+FFFD; the line break at the end is trimmed
// as in the table above.
TEST(DisplaySafeUtf8, ReplacesMalformedBytesAndCleans)
{
    EXPECT_EQ(tamsel::ui::displaySafeUtf8(std::string("bad \xff byte\n")), QStringLiteral("bad \uFFFD byte"));
    EXPECT_EQ(tamsel::ui::displaySafeUtf8(std::nullopt), kNoDetails);
}

} // namespace

namespace {

using tamsel::ui::balanceProblem;
using tamsel::ui::safeBlockTimeUtc;

// Times from 1 up to 4102444799 are shown. The next second starts the year 2100 and gives the
// dash, as do zero, negative and missing times.
TEST(SafeBlockTimeUtc, ShowsOnlyPlausibleTimes)
{
    const QString dash = QStringLiteral("\u2014");
    EXPECT_EQ(safeBlockTimeUtc(std::nullopt), dash);
    EXPECT_EQ(safeBlockTimeUtc(0), dash);
    EXPECT_EQ(safeBlockTimeUtc(-5), dash);
    EXPECT_EQ(safeBlockTimeUtc(4102444800), dash);
    EXPECT_EQ(safeBlockTimeUtc(std::numeric_limits<std::int64_t>::max()), dash);
    EXPECT_EQ(safeBlockTimeUtc(1), QStringLiteral("1970-01-01 00:00:01 UTC"));
    EXPECT_EQ(safeBlockTimeUtc(1700000000), QStringLiteral("2023-11-14 22:13:20 UTC"));
    EXPECT_EQ(safeBlockTimeUtc(4102444799), QStringLiteral("2099-12-31 23:59:59 UTC"));
}

// Fields not passed here keep their defaults.
tamsel::api::Utxo coin(const std::string &txid, int64_t vout, int64_t value, int64_t height, int64_t confirmations)
{
    tamsel::api::Utxo u;
    u.txid = txid;
    u.vout = vout;
    u.valueSat = value;
    u.height = height;
    u.confirmations = confirmations;
    return u;
}

// With the tip at 200, a coin at height 150 has 200 - 150 + 1 = 51 confirmations and one at 200
// has 1. Two coins share a txid but differ in vout, so they are not duplicates.
TEST(BalanceProblem, DuplicateCoinFirstThenTheReportsOwnVerdict)
{
    const std::string a(64, 'a');
    const std::string b(64, 'b');
    tamsel::api::BalanceInfo report;
    report.height = 200;
    report.utxos = {coin(a, 0, 10, 150, 51), coin(a, 1, 20, 150, 51), coin(b, 0, 30, 200, 1)};
    report.reportedSat = 60;
    EXPECT_EQ(balanceProblem(report), std::nullopt);

    report.reportedSat = 61;
    EXPECT_EQ(balanceProblem(report), QStringLiteral("the reported total does not match the coins listed"));

    report.utxos.push_back(coin(a, 1, 20, 150, 51)); // listed twice, and the total is off too
    EXPECT_EQ(balanceProblem(report), QStringLiteral("the same coin is listed twice"));

    // Removes the duplicate and restores the right total, so the confirmation count, 9 where the
    // height gives 1, is the only problem left.
    report.utxos.pop_back();
    report.reportedSat = 60;
    report.utxos[2].confirmations = 9;
    EXPECT_EQ(balanceProblem(report), QStringLiteral("confirmation counts do not match the chain height"));

    EXPECT_EQ(balanceProblem(tamsel::api::BalanceInfo{}), std::nullopt);
}

} // namespace
