// The checked messages of the API server. Every reader checks presence, type
// and range of each field before anything is kept; a reply that fails is
// refused as a whole.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::api {

// Confirmations a coin needs before it can be spent.
inline constexpr int64_t kCoinbaseMaturity = 100;
inline constexpr int64_t kOrdinaryMaturity = 1;

// The most base units any coin, or the sum of a wallet's coins, may carry.
inline constexpr int64_t kMaxReportedSat = 200'000'000'000'000'000;
// The most coins a balance report may list.
inline constexpr std::size_t kMaxUtxos = 100'000;

// One coin of the wallet as the balance report lists it.
struct Utxo {
    std::string txid;                 // 64 hex digits, display order
    int64_t vout = 0;
    int64_t valueSat = 0;
    int64_t height = 0;               // the block that holds the coin
    int64_t confirmations = 0;
    bool coinbase = true;             // a missing flag counts as coinbase
    std::optional<int64_t> blocktime; // seconds since 1970, when known

    // Confirmations this coin needs in all before it can be spent.
    int64_t requiredConfirmations() const { return coinbase ? kCoinbaseMaturity : kOrdinaryMaturity; }
    // A coinbase coin is spendable at 100 confirmations, any other at 1.
    bool isSpendable() const { return confirmations >= requiredConfirmations(); }

    // Raises ApiException ("server sent a malformed coin id" / "... coin list"),
    // or ReplyShapeError when `value` is not a JSON object.
    static Utxo fromJson(const nlohmann::json &value);
};

// The balance report: chain height, fee rate, the server's own total and the coins.
struct BalanceInfo {
    int64_t height = 0;
    int64_t feerateSatVb = 0;
    int64_t reportedSat = 0;
    std::vector<Utxo> utxos;

    int64_t confirmedSat() const;   // every coin, whatever its confirmations
    int64_t spendableSat() const;   // the mature coins
    int64_t immatureSat() const;    // confirmedSat − spendableSat
    // The fewest confirmations any immature coin still lacks; none when all are mature.
    std::optional<int64_t> nextUnlockConfirmations() const;
    // None, or the first way in which the report contradicts itself.
    std::optional<std::string> inconsistency() const;

    static BalanceInfo fromJson(const nlohmann::json &value);
};

// The server's refresh hint is kept within these bounds (seconds).
inline constexpr int64_t kMinRefreshSec = 5;
inline constexpr int64_t kMaxRefreshSec = 300;
inline constexpr std::size_t kMaxCoinbaseHexDigits = 2000;
inline constexpr std::size_t kMaxMerkleBranch = 64;

// One unit of mining work. Passing the reader does not make it trusted:
// the work check proves that it pays this wallet before any hashing.
struct WorkUnit {
    std::string workId;
    std::string headerHex;    // 160 hex digits, the 80-byte header
    std::string targetHex;    // 64 hex digits, most significant byte first
    int64_t height = 0;
    std::string prevHash;     // 64 hex digits, display (reversed) order
    int64_t rewardSat = 0;
    int64_t refreshSec = 0;   // already clamped to 5..300
    std::string coinbaseHex;  // the coinbase transaction, non-witness serialization
    std::vector<std::string> merkleBranch; // 64 hex digits each, leaf level first

    static WorkUnit fromJson(const nlohmann::json &value);
};

// The server's answer to a submitted block.
struct SubmitResult {
    bool accepted = false;
    std::string blockHash;
    std::optional<std::string> reason;

    // Any shape but the expected one raises ReplyShapeError.
    static SubmitResult fromJson(const nlohmann::json &value);
};

// The transaction id in a broadcast reply; ReplyShapeError when it carries no text "txid".
std::string broadcastTxidFromJson(const nlohmann::json &value);

} // namespace tamsel::api
