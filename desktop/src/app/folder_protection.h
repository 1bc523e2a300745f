// Data protection for a wallet folder of its own (a throw-away profile): on
// Linux the protection key then lives in that folder too, so such a copy
// never creates or reads the user's own key; on Windows the data protection
// belongs to the signed-in user and needs no file.
#pragma once

#include "store/dpapi.h"

#include <filesystem>
#include <memory>

namespace tamsel::app {

// None means the system's own protection for the user.
std::unique_ptr<store::DataProtector> protectionForOwnFolder(const std::filesystem::path &walletDir);

} // namespace tamsel::app
