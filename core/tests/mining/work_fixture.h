// Builds real work units for tests: a coinbase with the outputs a test asks
// for, a merkle branch, and a header that commits to both and to the previous block.
#pragma once

#include "api/messages.h"
#include "wallet/bytes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::testing {

struct TestOutput {
    int64_t value = 0;
    Bytes script;
};

// The parts of a coinbase; the defaults make a well-formed one.
struct CoinbaseParts {
    int64_t height = 100;
    std::optional<Bytes> scriptSig;   // default: the BIP34 push of height and four extra bytes
    std::vector<TestOutput> outputs;
    std::uint64_t inputCount = 1;
    Bytes previousOutput = Bytes(32, 0);
    std::uint32_t previousIndex = 0xFFFFFFFF;
    Bytes trailing;                   // bytes after the lock time
    std::uint32_t extraNonce = 0;     // varies the default scriptSig, hence the txid
};

// Compact size, as transactions encode counts and lengths.
Bytes compactSize(std::uint64_t n);
// The BIP34 push of a height: OP_0, OP_1..OP_16, or a 1..4 byte little-endian push.
Bytes heightPush(int64_t height);
Bytes coinbaseBytes(const CoinbaseParts &parts);

struct WorkParts {
    std::string workId = "w-1";
    CoinbaseParts coinbase;           // its height is also the work's height unless `height` says otherwise
    std::optional<int64_t> height;
    int64_t rewardSat = 5'000'000'000;
    Bytes previousBlock = Bytes(32, 0x5A); // internal order; prev_hash is its reverse
    std::vector<Bytes> branch = {Bytes(32, 0x01), Bytes(32, 0x02)};
    std::string targetHex = std::string(64, 'f');
    std::uint32_t time = 1'700'000'000;
};

// The wallet's script in tests: version 0, a 20-byte program of 0x11.
Bytes testWalletScript();
// The "snk" address of that script.
std::string testWalletAddress();
// A script of someone else.
Bytes otherScript();

// A work unit whose header commits to the coinbase through the branch.
api::WorkUnit makeWork(const WorkParts &parts);
// The same work unit as the server sends it.
nlohmann::json workJson(const api::WorkUnit &work);
// The header's merkle root for a coinbase and branch.
Bytes merkleRoot(const Bytes &coinbase, const std::vector<Bytes> &branch);

} // namespace tamsel::testing
