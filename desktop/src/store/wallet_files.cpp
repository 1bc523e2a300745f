/*
 * Builds the wallet's file names by appending suffixes to the full wallet path, and recognises
 * them by the start of the file name alone. Both sides use the same name constant, so names built
 * on walletFileIn() pass isWalletFileName().
 */
#include "store/wallet_files.h"

#include "store/store_folders.h"

#include <string>

namespace tamsel::store {

namespace {

constexpr std::string_view kTemporaryInfix = ".tmp.";
// Without the infix's last dot, so a name ending in plain ".tmp" matches too.
constexpr std::string_view kTemporaryPrefixTail = ".tmp";
constexpr std::string_view kSetAsideInfix = ".replaced-";

bool nameStartsWith(const std::filesystem::path &file, std::string_view prefix)
{
    return utf8FromPath(file.filename()).starts_with(prefix);
}

std::filesystem::path withSuffix(std::filesystem::path file, const std::string &suffix)
{
    // += extends the file name itself; /= would add a separator and point inside the wallet file.
    file += suffix;
    return file;
}

} // namespace

std::filesystem::path walletFileIn(const std::filesystem::path &folder)
{
    return folder / pathFromUtf8(kWalletFileName);
}

std::filesystem::path temporaryWalletFile(const std::filesystem::path &walletFile, std::uint64_t processId)
{
    return withSuffix(walletFile, std::string(kTemporaryInfix) + std::to_string(processId));
}

std::filesystem::path setAsideWalletFile(const std::filesystem::path &walletFile, std::int64_t seconds, int taken)
{
    std::string suffix(kSetAsideInfix);
    suffix += std::to_string(seconds);
    // For seconds 1700000000, taken 0 ends in ".replaced-1700000000" and taken 2 in
    // ".replaced-1700000000-2".
    if (taken > 0) {
        suffix += '-';
        suffix += std::to_string(taken);
    }
    return withSuffix(walletFile, suffix);
}

bool isWalletFileName(const std::filesystem::path &file)
{
    return nameStartsWith(file, kWalletFileName);
}

bool isTemporaryWalletFileName(const std::filesystem::path &file)
{
    return nameStartsWith(file, std::string(kWalletFileName) + std::string(kTemporaryPrefixTail));
}

} // namespace tamsel::store
