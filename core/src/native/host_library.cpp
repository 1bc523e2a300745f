/*
 * Builds the hashing library's path purely from text, by swapping the executable's file name for
 * the library's; nothing here checks that the file exists.
 */
#include "native/host_library.h"

namespace tamsel::native {

std::string hostLibraryName(HostRules rules)
{
    return rules == HostRules::Windows ? "tamselyp.dll" : "libtamselyp.so";
}

std::string hostLibraryBeside(const std::string &executable, HostRules rules)
{
    const bool windows = rules == HostRules::Windows;
    const char separator = windows ? '\\' : '/';
    // Windows accepts both slashes, so the last of either kind ends the folder.
    const std::size_t cut = windows ? executable.find_last_of("\\/") : executable.rfind('/');
    // Without a folder part the result is a bare, relative file name.
    if (cut == std::string::npos)
        return hostLibraryName(rules);
    return executable.substr(0, cut) + separator + hostLibraryName(rules);
}

std::string developmentLibraryPath(HostRules rules)
{
    return rules == HostRules::Windows ? "tool/host/tamselyp-host.dll" : "tool/host/libtamselyp-host.so";
}

std::string resolveHostLibrary()
{
    return hostLibraryBeside(runningExecutablePath());
}

} // namespace tamsel::native
