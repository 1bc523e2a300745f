// The command line of the headless miner: what to mine to, where, and how
// much of the processor to use.
#pragma once

#include "store/mining_target.h"

#include <QStringList>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace tamsel::miner {

using namespace std::chrono_literals;

inline constexpr int kMinCpuOption = 10;
inline constexpr int kMaxCpuOption = 100;
inline constexpr int kDefaultCpuOption = 50;
inline constexpr std::chrono::milliseconds kStatusInterval = 10s;
// Overrides the status interval in milliseconds; tests use it to avoid waiting.
inline constexpr const char *kStatusIntervalEnvironment = "TAMSEL_MINER_STATUS_MS";

struct MinerOptions {
    bool help = false;
    std::string address;
    mining::MiningTarget target = mining::MiningTarget::automatic;
    std::optional<std::string> pool;    // host:port, checked
    std::optional<std::string> poolPassword; // sent with mining.authorize; "x" when not given
    std::optional<std::string> server;  // API base address, checked and normalized
    int cpuPercent = kDefaultCpuOption;
    std::optional<std::string> trustCa; // extra CA certificate file for the API server
    std::chrono::milliseconds statusInterval = kStatusInterval;
};

// A bad command line; the message is one finished sentence.
class OptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments (without the program name). Throws OptionError for an
// unknown or malformed option, a missing or invalid address, or a bad value.
// With --help nothing else is checked.
MinerOptions parseOptions(const QStringList &arguments, const std::optional<std::string> &statusIntervalText);

// One line per option.
std::string helpText();

} // namespace tamsel::miner
