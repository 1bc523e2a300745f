// Payment building: coin choice, fee, change and a signed transaction ready
// to broadcast, from the coins of the latest balance report.
#pragma once

#include "api/messages.h"
#include "wallet/wallet.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::wallet {

// The least amount that may be sent, and the least change kept as an output.
inline constexpr std::int64_t kMinOutputSat = 294;
inline constexpr std::int64_t kMinFeerate = 1;   // base units per virtual byte
inline constexpr std::int64_t kMaxFeerate = 100;
// Size estimate in virtual bytes: fixed part, per input, per output.
inline constexpr std::int64_t kTxOverheadVb = 11;
inline constexpr std::int64_t kInputVb = 68;
inline constexpr std::int64_t kOutputVb = 31;

// A failure the user caused; the message is shown as it stands.
class SpendException : public std::runtime_error {
public:
    explicit SpendException(const std::string &message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

struct SpendPlan {
    std::string hex;  // the signed transaction
    std::string txid; // its id, display order
    int64_t amount;   // what the recipient receives
    int64_t fee;      // inputs minus amount minus change
};

// The report's fee rate clamped to 1..100.
int64_t effectiveFeerate(int64_t rate);

// Pays `amountSat` (ignored when `sweep`, which sends every spendable coin
// less the fee) to `recipient`, choosing spendable coins largest first.
// SpendException for a bad address, no spendable coins, a too small amount
// or balance, or not enough balance; other errors pass through unchanged.
SpendPlan buildSpend(int64_t amountSat, int64_t feerateSatVb, bool sweep, std::string_view recipient,
                     const std::vector<api::Utxo> &coins, const Wallet &wallet);

} // namespace tamsel::wallet
