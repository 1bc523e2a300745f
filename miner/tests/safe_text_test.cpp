/*
 * Runs cleanLine over a table of optional texts and compares each result with the exact line
 * expected.
 */
#include "safe_text.h"

#include <gtest/gtest.h>

using tamsel::miner::cleanLine;

TEST(CleanLine, OutsideTextsBecomeOneShortPlainLine)
{
    // 200 characters pass unchanged, while 201 come back as the first 200 plus an ellipsis, so the
    // limit does not count the ellipsis.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "no details"},
        {"", "no details"},
        {" \r\n\t ", "no details"},
        {"line one\r\n\tline two", "line one line two"},
        {"pay\u200Bment \u202Egnp.exe", "payment gnp.exe"},
        {"\x1b[2Jcleared", "[2Jcleared"},
        {std::string(200, 'x'), std::string(200, 'x')},
        {std::string(201, 'x'), std::string(200, 'x') + "\u2026"},
        {"cannot open C:\\Users\\Some One\\x.json now", "cannot open (file path) now"},
    };
    for (const auto &[text, line] : cases) {
        SCOPED_TRACE(text.value_or("(none)"));
        EXPECT_EQ(cleanLine(text), line);
    }
}
