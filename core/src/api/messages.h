// The checked messages of the API server: one coin of the wallet for now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tamsel::api {

// Confirmations a coin needs before it can be spent.
inline constexpr int64_t kCoinbaseMaturity = 100;
inline constexpr int64_t kOrdinaryMaturity = 1;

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
};

} // namespace tamsel::api
