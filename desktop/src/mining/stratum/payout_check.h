// Whether a pool's coinbase pays this wallet in full: at least one output to the
// wallet's script and nothing of value to any other script.
#pragma once

#include "wallet/bytes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tamsel::stratum {

// The verdict on one assembled coinbase, with its figures when it is acceptable.
struct CoinbaseCheck {
    std::optional<std::string> problem; // none when the coinbase pays this wallet in full
    std::int64_t height = 0;            // the BIP34 height; 0 when refused
    std::string txid;                   // display-order id; empty when refused
    std::int64_t paid = 0;              // sat paid to the wallet script; 0 when refused

    bool isAcceptable() const { return !problem.has_value(); }
};

// Reads the coinbase (non-witness form, as the pool sends it) and judges it.
// Never throws for bad data.
CoinbaseCheck checkCoinbase(const Bytes &coinbase, const Bytes &walletScript);

namespace detail {
// sha256d of the bytes, reversed, as lower-case hex.
std::string _txidDisplay(const Bytes &coinbase);
} // namespace detail

} // namespace tamsel::stratum
