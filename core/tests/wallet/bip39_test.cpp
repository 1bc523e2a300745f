/*
 * Tests the path from entropy to phrase and back, and from phrase to seed. Published vectors fix
 * the exact results, and handmade phrases probe the tolerance for case and whitespace. Validation
 * ignores differences in spacing, but seed derivation does not, so normalizeMnemonic has to run
 * before a typed phrase is turned into a seed. The last test ties the compiled word list to the
 * published file.
 */
#include "vectors.h"
#include "wallet/bip39.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace tamsel::wallet {
namespace {

using testing::fromHex;
using testing::loadVectors;

// Twelve words that stand for 16 zero bytes; the last one differs because it also carries the
// checksum bits.
constexpr const char *kZeroPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

TEST(Bip39, EntropyAndPhraseMatchThePublishedVectorsBothWays)
{
    const auto vectors = loadVectors("bip39.json")["entropy_to_mnemonic"];
    // Without this count a shortened or empty vector list would let the loop pass having checked
    // little or nothing.
    ASSERT_EQ(vectors.size(), 34u);
    for (const auto &v : vectors) {
        const Bytes entropy = fromHex(v["entropy"].get<std::string>());
        const std::string phrase = v["mnemonic"];
        SCOPED_TRACE(v["entropy"].get<std::string>());
        EXPECT_EQ(entropyToMnemonic(entropy), phrase);
        EXPECT_EQ(mnemonicToEntropy(phrase), entropy);
        EXPECT_TRUE(validateMnemonic(phrase));
    }
}

TEST(Bip39, RefusesThePublishedInvalidPhrases)
{
    const auto vectors = loadVectors("bip39.json")["invalid_mnemonics"]["vectors"];
    for (const auto &v : vectors) {
        const std::string phrase = v["mnemonic"];
        SCOPED_TRACE(v["reason"].get<std::string>());
        EXPECT_EQ(mnemonicToEntropy(phrase), std::nullopt);
        EXPECT_FALSE(validateMnemonic(phrase));
    }
}

TEST(Bip39, EntropyOfAWrongLengthIsRefused)
{
    // Sizes 0, 12 and 36 are multiples of four but outside 16..32; the others break the four-byte
    // step, 17 and 30 while inside the range.
    for (std::size_t size : {0u, 12u, 15u, 17u, 30u, 33u, 36u}) {
        SCOPED_TRACE(size);
        try {
            entropyToMnemonic(Bytes(size, 0));
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), "entropy must be 16..32 bytes in 4-byte steps");
        }
    }
}

TEST(Bip39, TypedFormsOfAPhrase)
{
    struct Case {
        const char *text;
        bool valid;
    };
    // The UTF-8 bytes of a no-break space, which must separate words and be trimmed at the ends
    // just like an ordinary space.
    const std::string nbsp = "\xC2\xA0";
    const std::string mixed = "  Abandon ABANDON abandon  abandon\tabandon\nabandon abandon abandon abandon abandon "
                              "abandon About \r\n";
    const std::string pasted = nbsp + "abandon abandon abandon abandon abandon abandon abandon abandon abandon" + nbsp
                               + "abandon abandon about" + nbsp;
    // Punctuation is not stripped: "about." and "abandon," are simply not in the word list. The
    // single word "about" is in it, but one word is no valid phrase length.
    const Case cases[] = {
        {mixed.c_str(), true},
        {pasted.c_str(), true},
        {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about.", false},
        {"abandon, abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about", false},
        {"", false},
        {" \t\n ", false},
        {"about", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(validateMnemonic(c.text), c.valid);
    }
    EXPECT_EQ(mnemonicToEntropy(mixed), Bytes(16, 0));
}

TEST(Bip39, TheFourChecksumBitsLetOneLastWordInSixteenThrough)
{
    // Eleven words fix 121 bits, and the last word adds 11: seven of entropy and four of checksum.
    // Each of the 128 entropy endings has exactly one matching checksum, so 128 of the 2048 words
    // complete a valid phrase.
    const std::string stem = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon ";
    std::size_t valid = 0;
    for (std::string_view word : bip39Wordlist())
        valid += validateMnemonic(stem + std::string(word)) ? 1 : 0;
    EXPECT_EQ(valid, 2048u / 16);
    EXPECT_TRUE(validateMnemonic(stem + "about"));
}

TEST(Bip39, TwentyFourWordPhraseWithCorrectChecksumIsValid)
{
    const std::string phrase = entropyToMnemonic(Bytes(32, 0x7f));
    // The 256 bits of entropy and 8 of checksum make 264 bits, or 24 words of 11 bits, hence 23
    // spaces.
    EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 23);
    EXPECT_EQ(mnemonicToEntropy(phrase), Bytes(32, 0x7f));
}

TEST(Bip39, SeedsWithoutPassphrase)
{
    const auto vectors = loadVectors("bip39.json")["seeds_without_passphrase"]["vectors"];
    for (const auto &v : vectors) {
        const std::string phrase = v["mnemonic"];
        EXPECT_EQ(testing::vectorHex(mnemonicToSeed(phrase)), v["seed"].get<std::string>());
    }
}

TEST(Bip39, SeedTrimsAndLowersButKeepsInnerWhitespace)
{
    const SecureBytes normal = mnemonicToSeed(kZeroPhrase);
    EXPECT_EQ(normal.size(), 64u);

    std::string shouted = kZeroPhrase;
    std::transform(shouted.begin(), shouted.end(), shouted.begin(), ::toupper);
    // Outer whitespace and case are removed before hashing, so this spelling gives the same seed.
    EXPECT_EQ(mnemonicToSeed("  " + shouted + "\n"), normal);

    // The extra space is invisible to validation but becomes part of the hashed text. The phrase
    // is therefore valid yet leads to another seed, and so to other keys, until it is normalized.
    const std::string doubled =
        "abandon  abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
    EXPECT_TRUE(validateMnemonic(doubled));
    EXPECT_FALSE(mnemonicToSeed(doubled) == normal);
    EXPECT_EQ(mnemonicToSeed(normalizeMnemonic(doubled)), normal);
}

TEST(Bip39, NormalizeGivesTheStoredForm)
{
    // The escaped bytes are an em space, which becomes one ordinary space. Neither word count nor
    // checksum matters here: three words are normalized without complaint.
    EXPECT_EQ(normalizeMnemonic("\t Abandon   ABOUT\xE2\x80\x83zoo \n"), "abandon about zoo");
    EXPECT_EQ(normalizeMnemonic("   "), "");
}

TEST(Bip39, NewPhrasesHaveTwelveValidWordsAndDiffer)
{
    // Two phrases are drawn to show that the entropy is not fixed; with 128 random bits an
    // accidental match is practically impossible.
    const std::string first = generateMnemonic();
    const std::string second = generateMnemonic();
    EXPECT_TRUE(validateMnemonic(first));
    EXPECT_EQ(std::count(first.begin(), first.end(), ' '), 11);
    EXPECT_EQ(normalizeMnemonic(first), first);
    EXPECT_NE(first, second);
}

TEST(Bip39, CompiledWordListIsThePublishedListAndSorted)
{
    std::istringstream file(testing::readSourceFile("core/tests/data/bip39-english.txt"));
    std::vector<std::string> published;
    for (std::string line; std::getline(file, line);)
        published.push_back(line);
    const auto list = bip39Wordlist();
    // The sizes must agree before the comparison below, because std::equal takes its length from
    // the compiled list and would read past the end of a shorter published one.
    ASSERT_EQ(published.size(), list.size());
    EXPECT_TRUE(std::equal(list.begin(), list.end(), published.begin()));
    // Word lookup is a binary search.
    EXPECT_TRUE(std::adjacent_find(list.begin(), list.end(), std::greater_equal<>()) == list.end());
}

} // namespace
} // namespace tamsel::wallet
