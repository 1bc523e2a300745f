/*
 * Builds the printed lines from values handed in, the time included, so the formatters read no
 * clock of their own. Status and block lines both begin with the same UTC timestamp, and the note
 * and the txid go through cleanLine first. The only state kept between calls is the previous
 * reading in RecentRate, which turns a running total into a short-term rate.
 */
#include "status_line.h"

#include "safe_text.h"
#include "wallet/amount.h"

#include <QDateTime>

#include <array>
#include <cstdio>

namespace tamsel::miner {

namespace {

std::string timestamp(std::chrono::system_clock::time_point now)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString("yyyy-MM-dd HH:mm:ss'Z'").toStdString();
}

} // namespace

std::string formatHashrate(double hashesPerSecond)
{
    static constexpr std::array<const char *, 4> kUnits = {"H/s", "kH/s", "MH/s", "GH/s"};
    static constexpr double kStep = 1000.0;
    std::size_t unit = 0;
    // A negative rate and NaN both fail this comparison and become 0.
    double value = hashesPerSecond > 0 ? hashesPerSecond : 0.0;
    // Stops at the last unit: 1234 becomes 1.23 kH/s, while 5e12 stays in the top unit as 5000.00
    // GH/s.
    while (value >= kStep && unit + 1 < kUnits.size()) {
        value /= kStep;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.1f %s" : "%.2f %s", value, kUnits[unit]);
    return text;
}

std::string formatStatusLine(std::chrono::system_clock::time_point now, const StatusSnapshot &status)
{
    std::string line = timestamp(now) + " " + status.state;
    if (!status.where.empty())
        line += " " + status.where;
    // A dash keeps an unknown recent rate apart from a measured 0.0 H/s.
    line += " | 10s " + (status.recentHashrate ? formatHashrate(*status.recentHashrate) : std::string("—"));
    line += " | 60s " + formatHashrate(status.hashrate);
    line += " | height " + std::to_string(status.height);
    line += " | accepted " + std::to_string(status.accepted) + " rejected " + std::to_string(status.rejected);
    if (status.note)
        line += " | " + cleanLine(status.note);
    return line;
}

std::string formatFoundBlock(std::chrono::system_clock::time_point now, std::int64_t height, const std::string &txid,
                             std::int64_t rewardSat)
{
    return timestamp(now) + " block found: height " + std::to_string(height) + ", txid " + cleanLine(txid) +
           ", reward " + wallet::formatSat(rewardSat);
}

std::optional<double> RecentRate::update(Clock::time_point at, std::uint64_t total)
{
    std::optional<double> rate;
    // The time check rules out a division by zero, and the total check keeps the unsigned
    // subtraction from wrapping. Totals of 1000 and then 4000 two seconds later give 1500.
    if (_last && total >= _last->total && at > _last->at) {
        const double seconds = std::chrono::duration<double>(at - _last->at).count();
        rate = static_cast<double>(total - _last->total) / seconds;
    }
    // Stored even when no rate came out, so after a drop the next call measures from the new
    // total.
    _last = Reading{at, total};
    return rate;
}

} // namespace tamsel::miner
