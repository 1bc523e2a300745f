// Where the wallet file lives. The rules are plain text functions for both
// platforms, tested everywhere; defaultStoreDir() and legacyRoamingDir() apply
// the running platform's rules to its environment.
//
// Windows: %LOCALAPPDATA%\TamselPC, legacy %APPDATA%\TamselPC.
// Linux:   $XDG_DATA_HOME/TamselPC (or ~/.local/share/TamselPC),
//          legacy $XDG_CONFIG_HOME/TamselPC (or ~/.config/TamselPC).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::store {

// Name of the application's folder inside the per-user folders.
inline constexpr std::string_view kAppFolderName = "TamselPC";

// A drive letter, a colon and a backslash or slash, or a network path
// beginning with two backslashes.
bool isAbsoluteWindowsPath(std::string_view path);

// The value of LOCALAPPDATA (none when unset) + "\TamselPC". Throws
// std::runtime_error when the value is missing or not absolute.
std::string windowsStoreDirFrom(const std::optional<std::string> &localAppData);

// The value of APPDATA + "\TamselPC", or none when it is missing or not absolute.
std::optional<std::string> windowsLegacyDirFrom(const std::optional<std::string> &appData);

// $XDG_DATA_HOME/TamselPC when that is absolute, else $HOME/.local/share/TamselPC.
// Throws std::runtime_error when neither is usable.
std::string xdgStoreDirFrom(const std::optional<std::string> &xdgDataHome,
                            const std::optional<std::string> &home);

// $XDG_CONFIG_HOME/TamselPC when that is absolute, else $HOME/.config/TamselPC,
// else none.
std::optional<std::string> xdgLegacyDirFrom(const std::optional<std::string> &xdgConfigHome,
                                            const std::optional<std::string> &home);

// The running platform's wallet folder; throws std::runtime_error when there is
// no safe place for it.
std::filesystem::path defaultStoreDir();

// The running platform's legacy wallet folder, or none.
std::optional<std::filesystem::path> legacyRoamingDir();

// UTF-8 text to a path and back, the same on every platform.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string utf8FromPath(const std::filesystem::path &path);

} // namespace tamsel::store
