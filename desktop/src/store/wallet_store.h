// The wallet's recovery phrase on disk: one protected file per user, which
// this store creates, restores, loads (moving older layouts to the current
// one) and wipes. Keys and address are derived again on every load.
//
// Every operation is synchronous, including its retry pauses, and runs on the
// caller's thread.
#pragma once

#include "store/dpapi.h"
#include "store/file_system.h"
#include "store/wallet_files.h"
#include "wallet/wallet.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::store {

// The optional entropy every wallet file is protected with. Part of the file
// format, not a secret: files made without it are still read and rewrapped.
inline constexpr std::string_view kWalletEntropy = "lumen-qx/keyset/r4";

// Renames and deletes are tried this often, this far apart, before failing:
// virus scanners and indexers briefly hold new files open.
inline constexpr int kFileRetryAttempts = 10;
inline constexpr std::chrono::milliseconds kFileRetryPause{100};

inline constexpr const char *kInvalidPhraseMessage = "not a valid recovery phrase";
inline constexpr const char *kNotAPhraseMessage = "decrypted data is not a valid recovery phrase";

// What the wallet store talks to; an unset piece is the real one. Tests
// replace single pieces.
struct WalletStorePlatform {
    DataProtector *protector = nullptr;                    // systemDataProtector()
    FileSystem *files = nullptr;                           // realFileSystem()
    std::function<void(std::chrono::milliseconds)> pause;  // sleeps on this thread
    std::function<std::int64_t()> clock;                   // whole seconds since 1970 (UTC)
    std::function<std::uint64_t()> processId;              // this process
};

class DpapiWalletStore {
public:
    // The folders are fixed for the life of the store.
    DpapiWalletStore(std::filesystem::path storeDir, std::optional<std::filesystem::path> legacyDir,
                     WalletStorePlatform platform = {});

    // The running platform's folders (see store/store_folders.h).
    static std::filesystem::path defaultStoreDir();
    static std::optional<std::filesystem::path> legacyRoamingDir();

    const std::filesystem::path &storeDir() const { return _storeDir; }
    const std::optional<std::filesystem::path> &legacyDir() const { return _legacyDir; }
    std::filesystem::path walletFile() const;
    std::optional<std::filesystem::path> legacyFile() const;

    // The stored wallet, or none when neither the wallet file nor a legacy file
    // exists. Throws WalletStoreCorruptError when the stored bytes are refused
    // or are not a phrase; file-system errors (std::filesystem::filesystem_error)
    // and other failures pass through and mean "cannot be read just now".
    std::optional<wallet::Wallet> load();

    // A new wallet; an existing wallet file is kept under a set-aside name.
    // Throws std::runtime_error "CryptProtectData failed" and file-system errors.
    wallet::Wallet create();

    // The wallet of a typed phrase (trimmed, lower-cased, single-spaced before
    // it is stored). Throws std::invalid_argument "not a valid recovery phrase"
    // without touching any file; otherwise as create().
    wallet::Wallet restore(std::string_view text);

    // Zero-fills and deletes every wallet file of both folders: the wallet
    // file, set-aside and temporary files and the legacy file. The first
    // error ends the wipe and is thrown.
    void wipe();

private:
    void _write(const std::string &phrase, bool preserveExisting = false);
    void renameWithRetry(const std::filesystem::path &from, const std::filesystem::path &to);
    void _copyWithRetry(const std::filesystem::path &from, const std::filesystem::path &to);
    void _deleteWithRetry(const std::filesystem::path &file);
    void overwriteFileBytes(const std::filesystem::path &file);
    void _shredStaleTmpFiles();
    std::vector<std::filesystem::path> _walletFiles();
    std::filesystem::path _temporaryFile() const;
    std::filesystem::path _setAsideFile();
    template <typename Operation>
    void _retry(Operation &&operation);

    std::filesystem::path _storeDir;
    std::optional<std::filesystem::path> _legacyDir;
    WalletStorePlatform _platform;
};

} // namespace tamsel::store
