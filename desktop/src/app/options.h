// Where the application keeps its files, as chosen on the command line or in
// the environment. Everything unset falls back to the per-user defaults, so a
// plain start uses the real profile and a throw-away one is an explicit choice.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace tamsel::app {

// Environment variables read when the matching option is not given.
inline constexpr char kProfileEnv[] = "TAMSEL_PC_PROFILE";
inline constexpr char kCaCertEnv[] = "TAMSEL_EXTRA_CA_FILE";

// Names inside a profile folder.
inline constexpr char kProfileWalletDir[] = "wallet";
inline constexpr char kProfilePrefsFile[] = "preferences.json";

struct AppOptions {
    std::optional<QString> profileDir;      // absolute; holds the wallet folder and the preference file
    std::optional<QString> walletDir;       // overrides the wallet folder
    std::optional<QString> legacyWalletDir; // overrides the legacy wallet folder
    std::optional<QString> prefsFile;       // overrides the preference file
    std::optional<QString> caCertFile;      // one extra CA the API client trusts

    // The wallet folder, legacy folder and preference file to use; none means
    // the platform's default place.
    std::optional<QString> resolvedWalletDir() const;
    // With a profile or an own wallet folder there is no legacy folder unless
    // one is named: a copy on throw-away files never moves the user's wallet.
    bool legacyDirDisabled() const { return (profileDir || walletDir) && !legacyWalletDir; }
    std::optional<QString> resolvedPrefsFile() const;

    // The name of the single-instance guard: one per set of files.
    QString instanceKey() const;
};

struct OptionsError {
    QString message; // a finished sentence
};

struct HelpRequested {
    QString text;
};

// Reads the arguments after the program name and the environment.
std::variant<AppOptions, OptionsError, HelpRequested> parseAppOptions(const QStringList &arguments);

} // namespace tamsel::app
