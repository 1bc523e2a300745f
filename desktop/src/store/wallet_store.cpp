#include "store/wallet_store.h"

#include "store/durable_file.h"
#include "store/store_folders.h"
#include "wallet/bip39.h"
#include "win/secure_memory.h"

#include <stdexcept>
#include <thread>

namespace tamsel::store {

namespace {

// Zeroes a secret buffer when it goes out of scope, whichever way.
template <typename Container>
class WipeOnExit {
public:
    explicit WipeOnExit(Container &secret) : _secret(secret) {}
    WipeOnExit(const WipeOnExit &) = delete;
    WipeOnExit &operator=(const WipeOnExit &) = delete;
    ~WipeOnExit() { win::wipeContents(_secret); }

private:
    Container &_secret;
};

Bytes entropyBytes()
{
    return Bytes(kWalletEntropy.begin(), kWalletEntropy.end());
}

} // namespace

DpapiWalletStore::DpapiWalletStore(std::filesystem::path storeDir, std::optional<std::filesystem::path> legacyDir,
                                   WalletStorePlatform platform)
    : _storeDir(std::move(storeDir)), _legacyDir(std::move(legacyDir)), _platform(std::move(platform))
{
    if (!_platform.protector)
        _platform.protector = &systemDataProtector();
    if (!_platform.files)
        _platform.files = &realFileSystem();
    if (!_platform.pause)
        _platform.pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    if (!_platform.clock)
        _platform.clock = [] {
            return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                 std::chrono::system_clock::now().time_since_epoch())
                                                 .count());
        };
    if (!_platform.processId)
        _platform.processId = currentProcessId;
}

std::filesystem::path DpapiWalletStore::defaultStoreDir()
{
    return store::defaultStoreDir();
}

std::optional<std::filesystem::path> DpapiWalletStore::legacyRoamingDir()
{
    return store::legacyRoamingDir();
}

std::filesystem::path DpapiWalletStore::walletFile() const
{
    return walletFileIn(_storeDir);
}

std::optional<std::filesystem::path> DpapiWalletStore::legacyFile() const
{
    if (!_legacyDir)
        return std::nullopt;
    return walletFileIn(*_legacyDir);
}

std::optional<wallet::Wallet> DpapiWalletStore::load()
{
    FileSystem &files = *_platform.files;
    const auto current = walletFile();
    const auto legacy = legacyFile();
    const bool migrating = !files.exists(current) && legacy && files.exists(*legacy);
    const std::filesystem::path source = migrating ? *legacy : current;
    if (!files.exists(source))
        return std::nullopt;

    _shredStaleTmpFiles();
    const Bytes blob = files.readAll(source);

    bool rewrap = false;
    Bytes plain;
    WipeOnExit wipePlain(plain);
    try {
        plain = dpapiUnprotect(*_platform.protector, blob, entropyBytes());
    } catch (const WalletStoreCorruptError &) {
        // The older form was protected without the optional entropy.
        plain = dpapiUnprotect(*_platform.protector, blob, std::nullopt);
        rewrap = true;
    }

    // Only ASCII words make a valid phrase, so malformed UTF-8 needs no repair:
    // it fails the check below either way.
    std::string phrase(plain.begin(), plain.end());
    WipeOnExit wipePhrase(phrase);
    if (!wallet::validateMnemonic(phrase))
        throw WalletStoreCorruptError(kNotAPhraseMessage);

    if (rewrap || migrating) {
        try {
            _write(phrase);
            if (migrating) {
                overwriteFileBytes(*legacy);
                _deleteWithRetry(*legacy);
            }
        } catch (const std::runtime_error &) {
            // Best effort: the old file still loads, and the move is tried again
            // on the next load.
        }
    }
    return wallet::Wallet::fromMnemonic(phrase);
}

wallet::Wallet DpapiWalletStore::create()
{
    std::string phrase = wallet::generateMnemonic();
    WipeOnExit wipePhrase(phrase);
    _write(phrase, /*preserveExisting=*/true);
    return wallet::Wallet::fromMnemonic(phrase);
}

wallet::Wallet DpapiWalletStore::restore(std::string_view text)
{
    std::string phrase = wallet::normalizeMnemonic(text);
    WipeOnExit wipePhrase(phrase);
    if (!wallet::validateMnemonic(phrase))
        throw std::invalid_argument(kInvalidPhraseMessage);
    _write(phrase, /*preserveExisting=*/true);
    return wallet::Wallet::fromMnemonic(phrase);
}

void DpapiWalletStore::wipe()
{
    for (const auto &file : _walletFiles()) {
        overwriteFileBytes(file);
        _deleteWithRetry(file);
    }
}

// The wallet file name always holds a complete wallet once one was written:
// an existing file is copied to its set-aside name (not moved away), and the
// new one replaces it in a single rename. A crash at any point leaves the old
// or the new wallet under the wallet file name; a temporary file left behind
// is shredded by the next load.
void DpapiWalletStore::_write(const std::string &phrase, bool preserveExisting)
{
    FileSystem &files = *_platform.files;
    files.createDirectories(_storeDir);

    const auto current = walletFile();
    if (preserveExisting && files.exists(current))
        _copyWithRetry(current, _setAsideFile());

    Bytes plain(phrase.begin(), phrase.end());
    WipeOnExit wipePlain(plain);
    const Bytes blob = dpapiProtect(*_platform.protector, plain, entropyBytes());

    const auto temporary = _temporaryFile();
    files.writeDurably(temporary, blob);
    renameWithRetry(temporary, current);
}

template <typename Operation>
void DpapiWalletStore::_retry(Operation &&operation)
{
    for (int attempt = 1;; ++attempt) {
        try {
            operation();
            return;
        } catch (const std::filesystem::filesystem_error &) {
            if (attempt >= kFileRetryAttempts)
                throw;
        }
        _platform.pause(kFileRetryPause);
    }
}

void DpapiWalletStore::renameWithRetry(const std::filesystem::path &from, const std::filesystem::path &to)
{
    _retry([&] { _platform.files->rename(from, to); });
}

void DpapiWalletStore::_copyWithRetry(const std::filesystem::path &from, const std::filesystem::path &to)
{
    _retry([&] { _platform.files->writeDurably(to, _platform.files->readAll(from)); });
}

void DpapiWalletStore::_deleteWithRetry(const std::filesystem::path &file)
{
    _retry([&] { _platform.files->remove(file); });
}

void DpapiWalletStore::overwriteFileBytes(const std::filesystem::path &file)
{
    if (_platform.files->exists(file))
        _platform.files->zeroFill(file);
}

void DpapiWalletStore::_shredStaleTmpFiles()
{
    if (!_platform.files->exists(walletFile()))
        return;
    for (const auto &file : _walletFiles()) {
        if (!isTemporaryWalletFileName(file))
            continue;
        overwriteFileBytes(file);
        _deleteWithRetry(file);
    }
}

std::vector<std::filesystem::path> DpapiWalletStore::_walletFiles()
{
    std::vector<std::filesystem::path> found;
    const auto collect = [&](const std::filesystem::path &folder) {
        for (auto &file : _platform.files->filesIn(folder)) {
            if (isWalletFileName(file))
                found.push_back(std::move(file));
        }
    };
    collect(_storeDir);
    if (_legacyDir)
        collect(*_legacyDir);
    return found;
}

std::filesystem::path DpapiWalletStore::_temporaryFile() const
{
    return temporaryWalletFile(walletFile(), _platform.processId());
}

// Two set-asides within one second must not overwrite each other, so a taken
// name gets a counter.
std::filesystem::path DpapiWalletStore::_setAsideFile()
{
    const std::int64_t seconds = _platform.clock();
    auto candidate = setAsideWalletFile(walletFile(), seconds);
    for (int n = 1; _platform.files->exists(candidate); ++n)
        candidate = setAsideWalletFile(walletFile(), seconds, n);
    return candidate;
}

} // namespace tamsel::store
