// Where the hashing library is found: next to the running program in an
// installed copy, or at a fixed development path under the current directory.
#pragma once

#include <string>

namespace tamsel::native {

// The two sets of file-name rules; the build's own is kHostRules.
enum class HostRules { Windows, Posix };

#if defined(_WIN32)
inline constexpr HostRules kHostRules = HostRules::Windows;
#else
inline constexpr HostRules kHostRules = HostRules::Posix;
#endif

// The library's file name: "tamselyp.dll" or "libtamselyp.so".
std::string hostLibraryName(HostRules rules = kHostRules);

// The library beside the given executable, e.g. C:\Apps\Tamsel\tamsel-pc.exe
// gives C:\Apps\Tamsel\tamselyp.dll and /opt/tamsel/tamsel-pc gives
// /opt/tamsel/libtamselyp.so.
std::string hostLibraryBeside(const std::string &executable, HostRules rules = kHostRules);

// Used when an engine is given no library path, relative to the current
// directory: "tool/host/tamselyp-host.dll" or "tool/host/libtamselyp-host.so".
std::string developmentLibraryPath(HostRules rules = kHostRules);

// The running program's executable, links followed. Throws LoadError.
std::string runningExecutablePath();

// The library beside the running program's executable. Throws LoadError.
std::string resolveHostLibrary();

} // namespace tamsel::native
