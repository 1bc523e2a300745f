/*
 * Tests the binding to the hashing library from both sides: the real library shows that mining
 * works, and a fake one records its arguments to show that they arrive unchanged. The remaining
 * tests cover refused lengths, failed loading and the default development path. Tests on the fake
 * read its state through a second handle to the same file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "native/shared_library.h"
#include "native/yespower.h"

namespace tamsel::native {
namespace {

namespace fs = std::filesystem;

// Bytes 76 to 79 are 4C 4D 4E 4F, which read little-endian give 0x4F4E4D4C, the nonce the real
// library is tested at.
Bytes countingHeader()
{
    Bytes h(80);
    for (std::size_t i = 0; i < h.size(); ++i)
        h[i] = std::uint8_t(i);
    return h;
}

// Reads two digits per byte; an odd last digit is dropped, and text that does not start as a
// number makes stoul throw.
Bytes fromHex(const std::string &hex)
{
    Bytes out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::uint8_t(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return out;
}

// What the fake library saw, read through its own exports.
struct FakeRecord {
    // Opening a file that is already loaded gives the same instance, so these exports read the
    // very variables that the binding's calls wrote.
    SharedLibrary library = SharedLibrary::open(TAMSEL_TEST_FAKE_LIBRARY);
    // The casts are unchecked, so each function type must match the fake's export exactly.
    int calls() const { return reinterpret_cast<int (*)()>(library.symbol("fake_mine_calls"))(); }
    std::uint32_t from() const { return reinterpret_cast<std::uint32_t (*)()>(library.symbol("fake_last_from"))(); }
    std::uint32_t count() const { return reinterpret_cast<std::uint32_t (*)()>(library.symbol("fake_last_count"))(); }
    Bytes bytes(const char *name, std::size_t n) const
    {
        const std::uint8_t *p = reinterpret_cast<const std::uint8_t *(*)()>(library.symbol(name))();
        // Copies the bytes, since the fake overwrites its buffers on the next mine call.
        return Bytes(p, p + n);
    }
};

// Runs a block with another current directory.
class CurrentDirectory {
public:
    // The current directory belongs to the whole process; the old one is saved before the change
    // and restored by the destructor, also when an exception leaves the block.
    explicit CurrentDirectory(const fs::path &dir)
        : _previous(fs::current_path())
    {
        fs::current_path(dir);
    }
    ~CurrentDirectory() { fs::current_path(_previous); }

private:
    fs::path _previous;
};

TEST(YespowerBinding, TheRealLibraryPassesItsSelftestAndMines)
{
    const Yespower yp = Yespower::open(resolveHostLibrary());
    EXPECT_EQ(yp.selftest(), 0);

    // Its own known answer as the target: met at the test nonce 0x4F4E4D4C.
    Bytes target = fromHex("add786b16d39ae45fb5a82f586a452c763cc8992f82a16c7c2fb98006bfdbd62");
    // The digest is written in its own byte order and the target takes it reversed. As the target
    // equals the digest, this also shows that an equal hash counts as a hit.
    std::reverse(target.begin(), target.end());
    const MineResult hit = yp.mine(countingHeader(), target, 0x4F4E4D4C, 1);
    EXPECT_TRUE(hit.found());
    EXPECT_EQ(hit.nonce, 0x4F4E4D4Cu);
    EXPECT_EQ(hit.hashes, 1u);

    // A hit only on nonce 0xFFFFFFFF reads as none.
    const MineResult last = yp.mine(countingHeader(), Bytes(32, 0xFF), 0xFFFFFFFF, 1);
    EXPECT_FALSE(last.found());
    EXPECT_EQ(last.hashes, 1u);
}

TEST(YespowerBinding, PassesTheCallAndItsResultsThroughUnchanged)
{
    const Yespower yp = Yespower::open(std::string(TAMSEL_TEST_FAKE_LIBRARY));
    const FakeRecord fake;
    EXPECT_EQ(yp.selftest(), 3) << "the gate number as the library gave it";

    Bytes header = countingHeader();
    // Breaks the counting pattern in the last byte, where 0x4F stood, so a rewritten header tail
    // would show in the comparison.
    header[79] = 0xAB;
    const Bytes target(32, 0x5C);
    // Just 16 nonces remain from 0xFFFFFFF0, so a count of 77 shows that the binding does not
    // clamp the range.
    const MineResult r = yp.mine(header, target, 0xFFFFFFF0u, 77);
    EXPECT_EQ(r.nonce, 0xFFFFFFF0u);
    EXPECT_EQ(r.hashes, 1u);
    EXPECT_EQ(fake.from(), 0xFFFFFFF0u);
    EXPECT_EQ(fake.count(), 77u);
    EXPECT_EQ(fake.bytes("fake_last_header", 80), header);
    EXPECT_EQ(fake.bytes("fake_last_target", 32), target);

    EXPECT_FALSE(yp.mine(header, target, 0xFFFFFFFFu, 1).found()) << "nonce 0xFFFFFFFF is no hit";
}

TEST(YespowerBinding, WrongLengthsAreRefusedWithoutCallingTheLibrary)
{
    const Yespower yp = Yespower::open(std::string(TAMSEL_TEST_FAKE_LIBRARY));
    const FakeRecord fake;
    // The fake's counter runs on across tests in one process, so the check compares with its value
    // here and not with zero.
    const int before = fake.calls();
    const struct {
        std::size_t header, target;
    } cases[] = {{79, 32}, {80, 33}, {81, 31}, {0, 0}};
    for (const auto &c : cases) {
        try {
            yp.mine(Bytes(c.header), Bytes(c.target), 0, 1);
            // Records the failure and goes on, so the remaining length pairs are still tried.
            ADD_FAILURE() << c.header << "/" << c.target << " was accepted";
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), "header must be 80 bytes, target 32");
        }
    }
    EXPECT_EQ(fake.calls(), before);
}

TEST(YespowerBinding, OpenFailsWithTheLoadersErrorForAMissingFile)
{
    const std::string missing = (fs::temp_directory_path() / "tamsel-no-such-library.so").string();
    try {
        Yespower::open(missing);
        FAIL() << "a missing file opened";
    } catch (const LoadError &e) {
        // The loader's wording differs by platform, so the test looks for the file name alone.
        EXPECT_NE(std::string(e.what()).find("tamsel-no-such-library.so"), std::string::npos) << e.what();
    }
}

TEST(YespowerBinding, OpenRefusesALibraryWithoutHash80)
{
    try {
        // This build of the fake lacks one export; the error must name it, and must come on
        // opening, before any hash is asked for.
        Yespower::open(std::string(TAMSEL_TEST_NO_HASH80_LIBRARY));
        FAIL() << "a library without typ_hash80 opened";
    } catch (const LoadError &e) {
        EXPECT_NE(std::string(e.what()).find("typ_hash80"), std::string::npos) << e.what();
    }
}

TEST(YespowerBinding, OpenWithoutAPathLoadsTheDevelopmentLibraryFromTheCurrentDirectory)
{
    // The clock count in the name keeps separate runs out of each other's folders.
    const fs::path root = fs::temp_directory_path()
                          / ("tamsel-native-dev-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(root);
    {
        // The inner block ends before the folder is removed, so the library is closed and the old
        // directory restored by then; Windows would refuse to delete a loaded library or a current
        // directory.
        const CurrentDirectory inRoot(root);
        EXPECT_THROW(Yespower::open(), LoadError) << "no development library yet";

        fs::create_directories(fs::path(developmentLibraryPath()).parent_path());
        // The source path is absolute, so it still holds after the directory change, while the
        // destination is relative and lands under root.
        fs::copy_file(resolveHostLibrary(), developmentLibraryPath());
        const Yespower yp = Yespower::open();
        EXPECT_EQ(yp.selftest(), 0);
    }
    std::error_code ignored;
    // With an error code the cleanup cannot throw and fail a test that has passed.
    fs::remove_all(root, ignored);
}

} // namespace
} // namespace tamsel::native
