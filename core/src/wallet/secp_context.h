// The process's one secp256k1 context for the wallet's key operations.
#pragma once

#include <secp256k1.h>

namespace tamsel::wallet::detail {

// Able to sign and to make public keys; blinded with fresh randomness when
// first made. Read-only after that, so threads may share it.
const secp256k1_context *secpContext();

} // namespace tamsel::wallet::detail
