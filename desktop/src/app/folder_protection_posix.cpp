/*
 * Keeps the protection key in a file inside the given wallet folder, so each folder has its own.
 */
#include "app/folder_protection.h"

#include "store/key_file_protector.h"

namespace tamsel::app {

std::unique_ptr<store::DataProtector> protectionForOwnFolder(const std::filesystem::path &walletDir)
{
    return std::make_unique<store::KeyFileProtector>(walletDir / store::kProtectionKeyFileName);
}

} // namespace tamsel::app
