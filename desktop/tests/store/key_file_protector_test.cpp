/*
 * Exercises KeyFileProtector on real files in a temporary folder. Protecting creates the key file
 * when there is none and turns data into a blob; opening needs the same key, the same entropy and
 * an undamaged blob. The tests keep two outcomes apart: a refusal, which is nullopt, and a
 * file-system error, which is thrown.
 */
#include "store/key_file_protector.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace tamsel;
using namespace tamsel::store;
namespace fs = std::filesystem;

namespace {

const Bytes kPhrase = {'a', 'b', 'a', 'n', 'd', 'o', 'n'};
const Bytes kEntropy = {'l', 'u', 'm', 'e', 'n'};

class KeyFileProtectorTest : public ::testing::Test {
protected:
    // The "user" folder does not exist at first, so the protector has to create it along with the
    // key.
    fs::path keyPath() const { return fs::path(_dir.path().toStdString()) / "user" / "protection.key"; }
    QTemporaryDir _dir;
};

} // namespace

TEST_F(KeyFileProtectorTest, RoundTripsAndCreatesAPrivateKeyOnce)
{
    KeyFileProtector protector(keyPath());
    const auto blob = protector.protect(kPhrase, kEntropy);
    ASSERT_TRUE(blob);
    // A blob is 33 bytes longer than its data: the 7 bytes of kPhrase give 40.
    EXPECT_EQ(blob->size(), kPhrase.size() + 33);
    EXPECT_EQ(std::string(blob->begin(), blob->begin() + 4), "TSPB");
    EXPECT_EQ(protector.unprotect(*blob, kEntropy), kPhrase);

    struct stat info {};
    ASSERT_EQ(::stat(keyPath().c_str(), &info), 0);
    // Read and write for the owner, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    EXPECT_EQ(fs::directory_iterator(keyPath().parent_path())->path(), keyPath()); // no temporary left

    // The same key serves later protectors; fresh nonces make every blob differ.
    KeyFileProtector later(keyPath());
    const auto second = later.protect(kPhrase, kEntropy);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *blob);
    // A second protector opens the first one's blob, so the key was read back from disk and not
    // created anew.
    EXPECT_EQ(later.unprotect(*blob, kEntropy), kPhrase);

    // Empty data is valid input: it gives a blob, and opening that yields empty bytes, not a
    // refusal.
    const auto empty = later.protect(Bytes{}, Bytes{});
    ASSERT_TRUE(empty);
    EXPECT_EQ(later.unprotect(*empty, Bytes{}), Bytes{});
}

TEST_F(KeyFileProtectorTest, RefusesOtherEntropyDamageAndOtherKeys)
{
    KeyFileProtector protector(keyPath());
    const auto blob = protector.protect(kPhrase, kEntropy);
    const auto withEmptyEntropy = protector.protect(kPhrase, Bytes{});
    const auto withoutEntropy = protector.protect(kPhrase, std::nullopt);
    ASSERT_TRUE(blob && withEmptyEntropy && withoutEntropy);

    // Differs from kEntropy in the case of its last letter only.
    EXPECT_EQ(protector.unprotect(*blob, Bytes{'l', 'u', 'm', 'e', 'N'}), std::nullopt);
    EXPECT_EQ(protector.unprotect(*blob, std::nullopt), std::nullopt);
    EXPECT_EQ(protector.unprotect(*withoutEntropy, kEntropy), std::nullopt);
    EXPECT_EQ(protector.unprotect(*withoutEntropy, std::nullopt), kPhrase);
    // Empty entropy is not the same as none.
    EXPECT_EQ(protector.unprotect(*withEmptyEntropy, std::nullopt), std::nullopt);
    EXPECT_EQ(protector.unprotect(*withEmptyEntropy, Bytes{}), kPhrase);

    for (std::size_t i = 0; i < blob->size(); ++i) {
        Bytes damaged = *blob;
        // Flips the lowest bit of one byte at a time. Each position must cause a refusal,
        // including the readable "TSPB" at the start, so no byte of the blob goes unchecked.
        damaged[i] ^= 0x01;
        EXPECT_EQ(protector.unprotect(damaged, kEntropy), std::nullopt) << "byte " << i;
    }
    // Cuts to nothing, to just past the four-letter start, to one byte less than the 33 that even
    // empty data needs, and to one byte short of the whole.
    for (std::size_t length : {std::size_t{0}, std::size_t{5}, std::size_t{32}, blob->size() - 1}) {
        const Bytes cut(blob->begin(), blob->begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(protector.unprotect(cut, kEntropy), std::nullopt) << "length " << length;
    }

    KeyFileProtector otherUser(fs::path(_dir.path().toStdString()) / "other" / "protection.key");
    // Protecting something first creates the second key. Without it the refusal below would only
    // show that a key is missing, not that a different key is rejected.
    ASSERT_TRUE(otherUser.protect(Bytes{1}, kEntropy));
    EXPECT_EQ(otherUser.unprotect(*blob, kEntropy), std::nullopt);
}

TEST_F(KeyFileProtectorTest, MissingDamagedAndUnreadableKeys)
{
    KeyFileProtector protector(keyPath());
    // As long as a real blob of kPhrase, 7 + 33 = 40 bytes, but without the "TSPB" start.
    const Bytes someBlob(40, 7);
    // No key: nothing can be opened, and opening creates no key.
    EXPECT_EQ(protector.unprotect(someBlob, kEntropy), std::nullopt);
    EXPECT_FALSE(fs::exists(keyPath()));

    // A key file of the wrong length is refused both ways and left as it is.
    fs::create_directories(keyPath().parent_path());
    std::ofstream(keyPath()) << "short";
    // Replacing the bad key would make blobs protected earlier impossible to open, so even
    // protect() refuses.
    EXPECT_EQ(protector.protect(kPhrase, kEntropy), std::nullopt);
    EXPECT_EQ(protector.unprotect(someBlob, kEntropy), std::nullopt);
    EXPECT_EQ(fs::file_size(keyPath()), 5u);

    // A key that exists but cannot be read is a file-system error, not a refusal.
    fs::remove(keyPath());
    // A folder in place of the key file cannot be read as a file even by root, whom permission
    // bits would not stop.
    fs::create_directories(keyPath());
    EXPECT_THROW(protector.unprotect(someBlob, kEntropy), fs::filesystem_error);
    EXPECT_THROW(protector.protect(kPhrase, kEntropy), fs::filesystem_error);
}
