// The names of the wallet store's files: the wallet file in its folder, the
// temporary file a write goes through, the set-aside name of a replaced
// wallet, and which files of a folder belong to the wallet. Plain path rules;
// on Windows the folder and the name are joined with a backslash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tamsel::store {

inline constexpr std::string_view kWalletFileName = "wallet.mnemonic.dpapi";

// folder + separator + "wallet.mnemonic.dpapi".
std::filesystem::path walletFileIn(const std::filesystem::path &folder);

// The wallet file + ".tmp." + the process id in decimal.
std::filesystem::path temporaryWalletFile(const std::filesystem::path &walletFile, std::uint64_t processId);

// The wallet file + ".replaced-" + the seconds since 1970 in decimal; when
// `taken` names with those seconds already exist, "-" + taken follows.
std::filesystem::path setAsideWalletFile(const std::filesystem::path &walletFile, std::int64_t seconds,
                                         int taken = 0);

// Whether the file's name (the text after its last separator) begins with
// "wallet.mnemonic.dpapi": the wallet file, temporary and set-aside files.
bool isWalletFileName(const std::filesystem::path &file);

// Whether the file's name begins with "wallet.mnemonic.dpapi.tmp".
bool isTemporaryWalletFileName(const std::filesystem::path &file);

} // namespace tamsel::store
