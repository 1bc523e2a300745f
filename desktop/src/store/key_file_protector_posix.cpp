/*
 * Encrypts and decrypts small blobs with AES-256-GCM under a key file that is created on demand.
 * Protecting reads the key, creates it if it is missing, reads it again and seals; unprotecting
 * only reads and opens. The key file is published by linking a finished temporary file, so
 * processes racing to create it end up with the same key. Trouble with the file system is thrown,
 * while an unusable key, a failed cipher call or a blob that does not authenticate gives an empty
 * result. Key material in local buffers is wiped on the way out.
 */
#include "store/key_file_protector.h"

#include "store/file_system.h"

#include "win/secure_memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

namespace tamsel::store {

namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'T', 'S', 'P', 'B'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kHeaderSize = kMagic.size() + 1;
// 4 + 1 + 12 + 16 = 33 bytes, which is also the size of a blob that holds no data.
constexpr std::size_t kOverhead = kHeaderSize + kNonceSize + kTagSize;
constexpr mode_t kKeyFileMode = 0600;

// Marks in the authenticated data whether entropy was given, so "no entropy"
// and "empty entropy" are different keys to the blob, as they are to DPAPI.
constexpr std::uint8_t kNoEntropy = 0;
constexpr std::uint8_t kWithEntropy = 1;

// errno is read at the call by default. Callers that clean up first pass a saved value, because
// the cleanup may change errno.
[[noreturn]] void fail(const char *what, const std::filesystem::path &path, int error = errno)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The key in memory, wiped when it goes.
struct Key {
    std::array<std::uint8_t, kKeySize> bytes{};
    Key() = default;
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    ~Key() { win::wipeContents(bytes); }
};

class Fd {
public:
    explicit Fd(int fd) : _fd(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    int get() const { return _fd; }

private:
    int _fd;
};

// Only a missing key may be created. A damaged one has to stay distinct from it, or protect would
// try to make a new key.
enum class KeyState { found, missing, damaged };

// Reads the key file. A missing file and a file of the wrong length are
// states, not errors; trouble reading an existing file is thrown.
KeyState readKey(const std::filesystem::path &path, Key &key)
{
    int raw;
    do {
        raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        if (errno == ENOENT)
            return KeyState::missing;
        fail("cannot open the data-protection key", path);
    }
    Fd fd(raw);
    // One byte more than a key, to tell a longer file from a key.
    std::array<std::uint8_t, kKeySize + 1> buffer{};
    std::size_t got = 0;
    // A read may return less than asked, so the loop runs until end of file or 33 bytes. A 32-byte
    // file stops at end of file with got at 32 and is a key; 31 bytes, or 33 and more, count as
    // damaged.
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Part of the key may already be in the buffer, and the throw below would skip the
            // wipe at the end.
            win::wipeContents(buffer);
            fail("cannot read the data-protection key", path);
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    const bool complete = got == kKeySize;
    if (complete)
        std::copy(buffer.begin(), buffer.begin() + kKeySize, key.bytes.begin());
    win::wipeContents(buffer);
    return complete ? KeyState::found : KeyState::damaged;
}

// Makes a new key file without ever exposing a partly written one: the key is
// written to a private temporary file and linked into place, which fails if
// another process got there first (its key then wins).
bool createKey(const std::filesystem::path &path)
{
    beforeFileStep();
    std::filesystem::create_directories(path.parent_path());
    const std::filesystem::path temporary =
        path.string() + ".tmp." + std::to_string(static_cast<long long>(::getpid()));
    beforeFileStep();
    ::unlink(temporary.c_str()); // left over from a crash of an earlier process with this id

    Key key;
    if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1)
        return false;

    beforeFileStep();
    // O_EXCL makes the open fail if the name exists, so the key goes into a file created here. The
    // mode is applied at creation, leaving no moment with wider access.
    const int raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kKeyFileMode);
    if (raw < 0)
        fail("cannot create the data-protection key", temporary);
    {
        Fd fd(raw);
        std::size_t done = 0;
        while (done < key.bytes.size()) {
            beforeFileStep();
            const ssize_t n = ::write(fd.get(), key.bytes.data() + done, key.bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                // Saved first, because unlink may overwrite errno.
                const int error = errno;
                ::unlink(temporary.c_str());
                fail("cannot write the data-protection key", temporary, error);
            }
            done += static_cast<std::size_t>(n);
        }
        beforeFileStep();
        // The content has to be on disk before the link gives it its final name; otherwise a power
        // cut could leave that name on an empty or partial key.
        if (::fsync(fd.get()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            fail("cannot flush the data-protection key", temporary, error);
        }
    }
    beforeFileStep();
    // Unlike rename, link does not replace an existing target, so a key that is already in use
    // survives. On success both names refer to one file, and removing the temporary name leaves
    // the key in place.
    const int linked = ::link(temporary.c_str(), path.c_str());
    const int linkError = errno;
    beforeFileStep();
    ::unlink(temporary.c_str());
    if (linked != 0 && linkError != EEXIST)
        fail("cannot store the data-protection key", path, linkError);

    beforeFileStep();
    // The fsync above covers the file's content; this one is for the new directory entry. It is
    // best effort: the key is already in place, so a folder that cannot be opened is not an error.
    const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    // Also reached when link reported EEXIST, so true does not mean that this call's key was
    // stored. The caller has to read the file to learn which key counts.
    return true;
}

// The result is magic, version, marker and then the entropy: 6 bytes ending in 0 without entropy,
// 6 ending in 1 with empty entropy, 9 with three bytes of it. Sealing and opening must build it
// identically, or the tag will not match.
Bytes associatedData(const std::optional<Bytes> &entropy)
{
    Bytes aad(kMagic.begin(), kMagic.end());
    aad.push_back(kVersion);
    aad.push_back(entropy ? kWithEntropy : kNoEntropy);
    if (entropy)
        aad.insert(aad.end(), entropy->begin(), entropy->end());
    return aad;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

std::optional<Bytes> sealBlob(const Key &key, const Bytes &data, const std::optional<Bytes> &entropy)
{
    Bytes blob(kMagic.begin(), kMagic.end());
    blob.push_back(kVersion);
    // Sized in full before the pointers below are taken, since later growth would invalidate them.
    // For 10 bytes of data the blob has 43 bytes: nonce at 5, ciphertext at 17, tag at 27.
    blob.resize(kHeaderSize + kNonceSize + data.size() + kTagSize);
    std::uint8_t *nonce = blob.data() + kHeaderSize;
    std::uint8_t *cipher = nonce + kNonceSize;
    std::uint8_t *tag = cipher + data.size();
    // Every blob needs a fresh nonce; GCM loses its protection when a nonce repeats under the same
    // key.
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1)
        return std::nullopt;

    const Bytes aad = associatedData(entropy);
    auto context = newContext();
    int length = 0;
    // The order matters: the update with a null output feeds the associated data and must precede
    // the plaintext, and the tag exists only after the final call. GCM adds no padding, so the
    // ciphertext is as long as the data.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1
        || EVP_EncryptUpdate(context.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) != 1
        || EVP_EncryptUpdate(context.get(), cipher, &length, data.data(), static_cast<int>(data.size())) != 1
        || EVP_EncryptFinal_ex(context.get(), cipher + length, &length) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1)
        return std::nullopt;
    return blob;
}

std::optional<Bytes> openBlob(const Key &key, const Bytes &blob, const std::optional<Bytes> &entropy)
{
    // The size check comes first because the reads and the subtraction below depend on it: 43
    // bytes give a cipherSize of 10, while fewer than 33 would wrap around.
    if (blob.size() < kOverhead || !std::equal(kMagic.begin(), kMagic.end(), blob.begin())
        || blob[kMagic.size()] != kVersion)
        return std::nullopt;
    const std::uint8_t *nonce = blob.data() + kHeaderSize;
    const std::uint8_t *cipher = nonce + kNonceSize;
    const std::size_t cipherSize = blob.size() - kOverhead;
    Bytes tag(cipher + cipherSize, cipher + cipherSize + kTagSize);

    const Bytes aad = associatedData(entropy);
    Bytes plain(cipherSize);
    auto context = newContext();
    int length = 0;
    // Decryption fills plain before the tag is checked; only the final call verifies it. Until
    // that succeeds the bytes are unauthenticated, so on failure they are wiped and not returned.
    const bool opened =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1
        && EVP_DecryptUpdate(context.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) == 1
        && EVP_DecryptUpdate(context.get(), plain.data(), &length, cipher, static_cast<int>(cipherSize)) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1
        && EVP_DecryptFinal_ex(context.get(), plain.data() + length, &length) == 1;
    if (!opened) {
        win::wipeContents(plain);
        return std::nullopt;
    }
    return plain;
}

} // namespace

KeyFileProtector::KeyFileProtector(std::filesystem::path keyFile) : _keyFile(std::move(keyFile)) {}

std::optional<Bytes> KeyFileProtector::protect(const Bytes &data, const std::optional<Bytes> &entropy)
{
    Key key;
    KeyState state = readKey(_keyFile, key);
    if (state == KeyState::missing) {
        if (!createKey(_keyFile))
            return std::nullopt;
        // Read back rather than taken from createKey, since another process may have linked its
        // key first.
        state = readKey(_keyFile, key);
    }
    // A damaged key is left for the user to look at, never replaced: blobs
    // made under it would be lost for good.
    if (state != KeyState::found)
        return std::nullopt;
    return sealBlob(key, data, entropy);
}

std::optional<Bytes> KeyFileProtector::unprotect(const Bytes &blob, const std::optional<Bytes> &entropy)
{
    Key key;
    // A missing key gives the same empty result as a wrong blob or wrong entropy; an unreadable
    // key file still throws.
    if (readKey(_keyFile, key) != KeyState::found)
        return std::nullopt;
    return openBlob(key, blob, entropy);
}

} // namespace tamsel::store
