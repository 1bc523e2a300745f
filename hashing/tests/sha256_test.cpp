#include <gtest/gtest.h>

#include <string>

#include "hex.h"
#include "sha256.h"

namespace typ {
namespace {

using testing::fromHex;
using testing::toHex;

const std::uint8_t *bytes(const std::string &s) { return reinterpret_cast<const std::uint8_t *>(s.data()); }

TEST(Sha256, StandardVectorsAndSplitUpdates)
{
    const struct {
        std::string message;
        const char *digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &c : cases) {
        std::uint8_t out[kSha256Bytes];
        sha256(bytes(c.message), c.message.size(), out);
        EXPECT_EQ(toHex(out, sizeof out), c.digest) << c.message.size() << " bytes in one piece";

        // The same message fed in uneven pieces that straddle block edges.
        Sha256 h;
        for (std::size_t at = 0, step = 1; at < c.message.size(); at += step, step = step * 2 + 1)
            h.update(bytes(c.message) + at, std::min(step, c.message.size() - at));
        h.finish(out);
        EXPECT_EQ(toHex(out, sizeof out), c.digest) << c.message.size() << " bytes in pieces";
    }
}

TEST(HmacSha256, ShortAndLongKeys)
{
    std::uint8_t out[kSha256Bytes];
    const std::string key = "Jefe", data = "what do ya want for nothing?";
    hmacSha256(bytes(key), key.size(), bytes(data), data.size(), out);
    EXPECT_EQ(toHex(out, sizeof out), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");

    const std::string longKey(131, '\xaa'), longData = "Test Using Larger Than Block-Size Key - Hash Key First";
    hmacSha256(bytes(longKey), longKey.size(), bytes(longData), longData.size(), out);
    EXPECT_EQ(toHex(out, sizeof out), "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(Pbkdf2Sha256, OneAndManyIterations)
{
    const struct {
        std::string password, salt;
        std::uint64_t iterations;
        const char *derived;
    } cases[] = {
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"password", "salt", 4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    };
    for (const auto &c : cases) {
        std::vector<std::uint8_t> out(std::string(c.derived).size() / 2);
        pbkdf2Sha256(bytes(c.password), c.password.size(), bytes(c.salt), c.salt.size(), c.iterations, out.data(),
                     out.size());
        EXPECT_EQ(toHex(out), c.derived) << c.iterations << " iterations";
    }
}

} // namespace
} // namespace typ
