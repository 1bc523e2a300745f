// The devnet's command line.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tamsel::devnet {

inline constexpr quint16 kDefaultApiPort = 18443;
inline constexpr quint16 kDefaultPoolPort = 13333;
inline constexpr std::chrono::seconds kDefaultBlockInterval{60};

struct Options {
    QString dataDir;
    QString hashLibrary;
    quint16 apiPort = kDefaultApiPort;
    quint16 poolPort = kDefaultPoolPort;
    std::uint32_t bits = 0;
    double poolDifficulty = 0;             // 0: chosen from the network target
    std::chrono::seconds blockInterval{0}; // 0: the devnet mines only on request
    std::int64_t feeRate = 0;
    bool testMode = false;
};

// Reads the arguments of `app`. Prints help or the version and exits for
// --help and --version; returns the reason for arguments it cannot use.
std::variant<Options, std::string> parseOptions(const QCoreApplication &app);

} // namespace tamsel::devnet
