// A fresh devnet for one end-to-end scenario: the real process in test mode
// on free ports with a data folder of its own, and the requests a scenario
// makes of it besides the application's own (mining blocks on request,
// faults, what the chain says about an address).
//
// Its pool asks for shares of about 256 hashes: harder than the test target,
// so every share is a block, and rare enough that a miner's shares stay below
// the rate at which the pool engine submits them (one each 60 ms, at most two
// waiting), as on a real pool.
#pragma once

#include "support/devnet_process.h"
#include "support/https_probe.h"

#include <QString>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tamsel::e2e {

// One coin of an address, as the devnet's API server lists it.
struct ChainCoin {
    std::string txid;
    std::int64_t valueSat = 0;
    std::int64_t height = 0;
    bool coinbase = false;
};

struct AddressReport {
    std::int64_t confirmedSat = 0;
    std::vector<ChainCoin> coins;
};

inline constexpr const char *kPoolDifficulty = "0.00390625";

class DevnetSession {
public:
    DevnetSession();

    const QString &dataDir() const { return _dataDirPath; }
    QString apiBase() const;    // "https://127.0.0.1:port"
    QString poolAddress() const; // "127.0.0.1:port"
    QString caFile() const { return _devnet->caFile(); }
    std::string sinkAddress() const { return _devnet->sinkAddress(); }

    // Mines `blocks` blocks, to the devnet's own address unless one is named;
    // returns the new height.
    std::int64_t mine(int blocks, const std::string &address = {});
    std::int64_t height();
    std::vector<std::string> mempool();
    // Switches a fault on until it is cleared (see the devnet's control endpoint).
    void fault(const std::string &target, const std::string &kind);
    AddressReport report(const std::string &address);

private:
    nlohmann::json control(const QString &path, const nlohmann::json &body);

    QTemporaryDir _dataDir;
    QString _dataDirPath;
    std::unique_ptr<devnet::testing::DevnetProcess> _devnet;
    std::unique_ptr<devnet::testing::HttpsProbe> _probe;
};

// An address of nobody's wallet in this scenario, different on every call.
std::string freshAddress();

} // namespace tamsel::e2e
