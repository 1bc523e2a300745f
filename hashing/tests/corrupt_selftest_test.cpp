// A test-only build of the library whose known answer is wrong.
#include <gtest/gtest.h>

#include "tamselyp.h"

TEST(CorruptSelftest, AWrongKnownAnswerFailsAtGateTwo)
{
    EXPECT_EQ(typ_selftest(), 2);
}
