#include "ui/safe_display.h"

#include <gtest/gtest.h>

using tamsel::ui::displaySafe;

namespace {

struct Case {
    const char *name;
    std::optional<QString> input;
    QString expected;
};

class DisplaySafe : public ::testing::TestWithParam<Case> {};

TEST_P(DisplaySafe, CleansTheText)
{
    EXPECT_EQ(displaySafe(GetParam().input).toStdU16String(), GetParam().expected.toStdU16String());
}

const QString kNoDetails = QStringLiteral("no details");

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

TEST(DisplaySafeUtf8, ReplacesMalformedBytesAndCleans)
{
    EXPECT_EQ(tamsel::ui::displaySafeUtf8(std::string("bad \xff byte\n")), QStringLiteral("bad \uFFFD byte"));
    EXPECT_EQ(tamsel::ui::displaySafeUtf8(std::nullopt), kNoDetails);
}

} // namespace
