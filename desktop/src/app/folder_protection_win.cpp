/*
 * Returns null, which selects the system's own protection for the user.
 */
#include "app/folder_protection.h"

namespace tamsel::app {

std::unique_ptr<store::DataProtector> protectionForOwnFolder(const std::filesystem::path &)
{
    return nullptr;
}

} // namespace tamsel::app
