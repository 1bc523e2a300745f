/*
 * Feeds RecentRate made-up time points with running hash totals, then checks the text that
 * formatStatusLine builds from a filled StatusSnapshot. The clock is read once and only offset, so
 * nothing waits.
 */
#include "status_line.h"

#include <gtest/gtest.h>

namespace tamsel::miner {
namespace {

using namespace std::chrono_literals;

TEST(RecentRate, RatesTheHashesBetweenTwoReadings)
{
    RecentRate rate;
    const auto start = RecentRate::Clock::now();
    EXPECT_FALSE(rate.update(start, 1000).has_value()); // nothing to compare with yet
    // (13000 - 1000) hashes over 10 s give 1200 H/s.
    const auto ten = rate.update(start + 10s, 13000);
    ASSERT_TRUE(ten.has_value());
    EXPECT_DOUBLE_EQ(*ten, 1200.0);
    // A new engine starts its total again from zero: no figure for that interval.
    EXPECT_FALSE(rate.update(start + 20s, 500).has_value());
    // The refused reading still became the new base: (1500 - 500) hashes over 5 s give 200 H/s.
    EXPECT_DOUBLE_EQ(*rate.update(start + 25s, 1500), 200.0);
    rate.reset();
    EXPECT_FALSE(rate.update(start + 30s, 2000).has_value());
}

TEST(StatusLine, ShowsBothRatesOrADashWhenTheShortOneIsUnknown)
{
    StatusSnapshot status;
    status.state = "mining";
    status.where = "pool 127.0.0.1:3333";
    status.hashrate = 1520;
    const auto now = std::chrono::system_clock::time_point{};
    // recentHashrate is unset here, hence the dash.
    EXPECT_NE(formatStatusLine(now, status).find("| 10s — | 60s 1.52 kH/s |"), std::string::npos)
        << formatStatusLine(now, status);
    status.recentHashrate = 987.65;
    EXPECT_NE(formatStatusLine(now, status).find("| 10s 987.6 H/s | 60s 1.52 kH/s |"), std::string::npos)
        << formatStatusLine(now, status);
}

} // namespace
} // namespace tamsel::miner
