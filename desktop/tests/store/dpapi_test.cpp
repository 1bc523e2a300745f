/*
 * Tests the wrapper around the system's data protection calls without making those calls.
 * FakeSystem supplies the two functions detail::call() needs, one that fills an output buffer and
 * one that frees it, and records what passed through. The later tests cover how refusals become
 * exceptions, and the memory wiping.
 */
#include "store/dpapi.h"
#include "store/dpapi_call.h"
#include "win/secure_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace tamsel;
using namespace tamsel::store;

namespace {

// Stands in for the system call: records what it was given, answers with a
// malloc'd buffer, and the matching release checks the buffer was wiped.
struct FakeSystem {
    bool succeed = true;
    Bytes answer = {1, 2, 3};
    // Starts at a value no test passes, so a count of 0 proves that the function ran and saw empty
    // data.
    std::uint32_t seenCount = 99;
    // Starts as true, so false can only come from a call that received a real pointer.
    bool seenNullData = true;
    Bytes seenData;
    bool seenEntropy = false;
    Bytes seenEntropyBytes;
    int releases = 0;
    bool releasedWiped = false;

    auto function()
    {
        return [this](detail::DataBlob *in, detail::DataBlob *entropy, detail::DataBlob *out) {
            seenCount = in->cbData;
            seenNullData = in->pbData == nullptr;
            seenData.assign(in->pbData, in->pbData + in->cbData);
            seenEntropy = entropy != nullptr;
            if (entropy)
                seenEntropyBytes.assign(entropy->pbData, entropy->pbData + entropy->cbData);
            // Leaves the output block untouched on failure, so there is no buffer to release.
            if (!succeed)
                return false;
            out->cbData = static_cast<std::uint32_t>(answer.size());
            // Allocated with malloc because the matching release() frees it with free().
            out->pbData = static_cast<std::uint8_t *>(std::malloc(answer.size()));
            std::memcpy(out->pbData, answer.data(), answer.size());
            return true;
        };
    }

    auto release()
    {
        return [this](void *pointer) {
            ++releases;
            const auto *bytes = static_cast<const std::uint8_t *>(pointer);
            // Looks at the bytes before freeing them, as they may not be read afterwards. The
            // length comes from answer, which must therefore keep its size between the call and
            // the release.
            releasedWiped = std::all_of(bytes, bytes + answer.size(), [](std::uint8_t b) { return b == 0; });
            std::free(pointer);
        };
    }
};

} // namespace

TEST(DpapiCall, PassesDataAndEntropyAndWipesAndFreesTheOutput)
{
    FakeSystem system;
    const auto result = detail::call(system.function(), system.release(), Bytes{9, 8, 7}, Bytes{'e', 'n'});
    // The result has to be a copy, because the system's buffer has been wiped and freed by now.
    EXPECT_EQ(result, system.answer);
    EXPECT_EQ(system.seenData, (Bytes{9, 8, 7}));
    EXPECT_TRUE(system.seenEntropy);
    EXPECT_EQ(system.seenEntropyBytes, (Bytes{'e', 'n'}));
    EXPECT_EQ(system.releases, 1);
    EXPECT_TRUE(system.releasedWiped);
}

TEST(DpapiCall, EmptyDataStillHasABufferAndNoEntropyIsANullPointer)
{
    FakeSystem system;
    system.answer = {};
    // An empty success is a present but empty value, distinct from the nullopt that stands for
    // failure.
    EXPECT_EQ(detail::call(system.function(), system.release(), Bytes{}, std::nullopt), Bytes{});
    EXPECT_EQ(system.seenCount, 0u);
    EXPECT_FALSE(system.seenNullData);
    EXPECT_FALSE(system.seenEntropy);
}

TEST(DpapiCall, FailureGivesNoneAndReleasesNothing)
{
    FakeSystem system;
    system.succeed = false;
    EXPECT_EQ(detail::call(system.function(), system.release(), Bytes{1}, Bytes{2}), std::nullopt);
    EXPECT_EQ(system.releases, 0);
}

TEST(DpapiCall, AnErrorAfterTheOutputArrivedStillWipesAndFreesIt)
{
    FakeSystem system;
    auto inner = system.function();
    const auto throwing = [&](detail::DataBlob *in, detail::DataBlob *entropy, detail::DataBlob *out) -> bool {
        // The output buffer is filled before the exception, so it must be wiped and freed while
        // the exception passes through detail::call().
        inner(in, entropy, out);
        throw std::runtime_error("interrupted");
    };
    EXPECT_THROW(detail::call(throwing, system.release(), Bytes{1}, std::nullopt), std::runtime_error);
    EXPECT_EQ(system.releases, 1);
    EXPECT_TRUE(system.releasedWiped);
}

TEST(DpapiErrors, TextsOfTheRefusals)
{
    // Refuses both directions by returning nothing, which leaves the choice of exception to
    // dpapiProtect() and dpapiUnprotect().
    struct Refusing : DataProtector {
        std::optional<Bytes> protect(const Bytes &, const std::optional<Bytes> &) override { return std::nullopt; }
        std::optional<Bytes> unprotect(const Bytes &, const std::optional<Bytes> &) override { return std::nullopt; }
    } refusing;
    try {
        dpapiProtect(refusing, Bytes{1}, Bytes{2});
        // Reached only when no exception came; FAIL() also ends the test here.
        FAIL() << "protect did not throw";
    } catch (const WalletStoreCorruptError &) {
        // This handler stands before the one for std::runtime_error, so a corrupt-store error
        // cannot slip through as a general one.
        FAIL() << "a refused protect is not a corrupt store";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "CryptProtectData failed");
    }
    try {
        dpapiUnprotect(refusing, Bytes{1});
        FAIL() << "unprotect did not throw";
    } catch (const WalletStoreCorruptError &error) {
        EXPECT_EQ(error.message(), "CryptUnprotectData failed - blob is corrupt, wrapped with other entropy, "
                                   "or belongs to a different Windows user");
        // message() is the bare text, while what() puts the type name in front of it.
        EXPECT_EQ(std::string(error.what()), "WalletStoreCorruptError: " + error.message());
    }
}

TEST(SecureMemory, WipesExactlyTheGivenBytes)
{
    std::string secret = "abandon ability";
    // The first 7 of the 15 bytes, "abandon", become zeros; the space and "ability" must survive.
    win::wipeNativeBytes(secret.data(), 7);
    EXPECT_EQ(secret, std::string(7, '\0') + " ability");
    // Zero length, negative length and a null pointer are all accepted and change nothing.
    win::wipeNativeBytes(secret.data(), 0);
    win::wipeNativeBytes(secret.data(), -5);
    win::wipeNativeBytes(nullptr, 10);
    EXPECT_EQ(secret.size(), 15u);
    win::wipeContents(secret);
    // The contents are zeroed but the length stays 15, so the string is wiped and not cleared.
    EXPECT_EQ(secret, std::string(15, '\0'));
}
