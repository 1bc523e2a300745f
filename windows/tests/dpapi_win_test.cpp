// The Windows data protection of the wallet file through the real crypt32.dll:
// the shared marshalling, the fixed optional entropy, blobs of the older form
// without entropy, and refusals. Wine's data protection is not tied to a
// Windows user, so these check the contract, not the binding to a user.
#include "store/dpapi.h"
#include "store/dpapi_call.h"
#include "win/system_library.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using tamsel::Bytes;
using tamsel::store::dpapiProtect;
using tamsel::store::dpapiUnprotect;
using tamsel::store::systemDataProtector;
using tamsel::store::WalletStoreCorruptError;

constexpr std::string_view kFixedEntropy = "lumen-qx/keyset/r4";
// Compared with EXPECT_TRUE, never printed: phrases stay out of test output.
constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char *kCorruptText =
    "WalletStoreCorruptError: CryptUnprotectData failed - blob is corrupt, wrapped with other "
    "entropy, or belongs to a different Windows user";
// CRYPTPROTECT_UI_FORBIDDEN: what the wallet store passes, never a prompt.
constexpr DWORD kNoPrompt = 1;

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

bool contains(const Bytes &haystack, const Bytes &needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end())
           != haystack.end();
}

// A blob in the older form, protected without optional entropy, made with the
// system function itself rather than through the code under test.
Bytes protectWithoutEntropy(const Bytes &data)
{
    Bytes input = data;
    DATA_BLOB in{static_cast<DWORD>(input.size()), input.data()};
    DATA_BLOB out{};
    EXPECT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, kNoPrompt, &out));
    Bytes blob(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return blob;
}

// Whether the system itself opens a blob with the given entropy.
std::optional<Bytes> systemUnprotect(const Bytes &blob, const std::optional<Bytes> &entropy)
{
    Bytes input = blob;
    Bytes entropyBytes = entropy.value_or(Bytes{});
    DATA_BLOB in{static_cast<DWORD>(input.size()), input.data()};
    DATA_BLOB extra{static_cast<DWORD>(entropyBytes.size()), entropyBytes.data()};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, entropy ? &extra : nullptr, nullptr, nullptr, kNoPrompt,
                            &out))
        return std::nullopt;
    Bytes data(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return data;
}

void expectRefused(const Bytes &blob, const std::optional<Bytes> &entropy, const char *what)
{
    try {
        dpapiUnprotect(systemDataProtector(), blob, entropy);
        ADD_FAILURE() << what << " was opened";
    } catch (const WalletStoreCorruptError &e) {
        EXPECT_STREQ(e.what(), kCorruptText) << what;
    }
}

TEST(Dpapi, RoundTripWithTheFixedEntropy)
{
    const Bytes phrase = bytesOf(kPhrase);
    const Bytes entropy = bytesOf(kFixedEntropy);
    const Bytes blob = dpapiProtect(systemDataProtector(), phrase, entropy);

    EXPECT_FALSE(contains(blob, bytesOf("abandon"))) << "the phrase is in the blob in the clear";
    EXPECT_TRUE(dpapiUnprotect(systemDataProtector(), blob, entropy) == phrase);
    // The file format is the system's own: crypt32 opens it with the same entropy.
    EXPECT_TRUE(systemUnprotect(blob, entropy) == phrase);
}

TEST(Dpapi, EmptyAndLongDataRoundTrip)
{
    const Bytes entropy = bytesOf(kFixedEntropy);
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}}) {
        Bytes data(size);
        for (std::size_t i = 0; i < size; ++i)
            data[i] = static_cast<std::uint8_t>(i * 7 + 3);
        const Bytes blob = dpapiProtect(systemDataProtector(), data, entropy);
        EXPECT_EQ(dpapiUnprotect(systemDataProtector(), blob, entropy), data) << size << " bytes";
    }
}

TEST(Dpapi, EachProtectionIsFreshlySalted)
{
    const Bytes phrase = bytesOf(kPhrase);
    const Bytes entropy = bytesOf(kFixedEntropy);
    EXPECT_NE(dpapiProtect(systemDataProtector(), phrase, entropy),
              dpapiProtect(systemDataProtector(), phrase, entropy));
}

TEST(Dpapi, ABlobMadeWithoutEntropyIsReadWithoutEntropyOnly)
{
    const Bytes phrase = bytesOf(kPhrase);
    const Bytes older = protectWithoutEntropy(phrase);
    EXPECT_TRUE(dpapiUnprotect(systemDataProtector(), older) == phrase);
    EXPECT_TRUE(dpapiUnprotect(systemDataProtector(), older, std::nullopt) == phrase);
    // The first attempt of a load, with the fixed entropy, must fail so the
    // file is known to be of the older form.
    expectRefused(older, bytesOf(kFixedEntropy), "an entropy-less blob with the fixed entropy");
}

TEST(Dpapi, OtherEntropyOrNoneIsRefusedWithTheCorruptWalletMessage)
{
    const Bytes blob = dpapiProtect(systemDataProtector(), bytesOf(kPhrase), bytesOf(kFixedEntropy));
    expectRefused(blob, bytesOf("lumen-qx/keyset/r5"), "other entropy");
    expectRefused(blob, Bytes{}, "empty entropy");
    expectRefused(blob, std::nullopt, "no entropy");
}

TEST(Dpapi, AChangedByteAnywhereIsRefused)
{
    const Bytes entropy = bytesOf(kFixedEntropy);
    const Bytes blob = dpapiProtect(systemDataProtector(), bytesOf(kPhrase), entropy);
    ASSERT_GT(blob.size(), 64u);
    for (std::size_t at : {blob.size() / 2, blob.size() - 40, blob.size() - 1}) {
        Bytes changed = blob;
        changed[at] ^= 0x01;
        expectRefused(changed, entropy, ("a blob changed at byte " + std::to_string(at)).c_str());
    }
    Bytes cut(blob.begin(), blob.end() - 1);
    expectRefused(cut, entropy, "a blob one byte short");
    expectRefused(Bytes{}, entropy, "an empty file");
}

TEST(Dpapi, TheCryptFunctionsComeFromTheSystemFolder)
{
    using tamsel::win::openSystemLibrary;
    using tamsel::win::systemLibraryPath;
    const auto crypt32 = openSystemLibrary("crypt32.dll");
    EXPECT_EQ(crypt32.path(), systemLibraryPath("crypt32.dll"));
    EXPECT_NE(crypt32.symbol("CryptProtectData"), nullptr);
    EXPECT_NE(crypt32.symbol("CryptUnprotectData"), nullptr);
    EXPECT_NE(openSystemLibrary("kernel32.dll").symbol("LocalFree"), nullptr);
}

} // namespace
