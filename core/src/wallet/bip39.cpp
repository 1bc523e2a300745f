/*
 * Turns entropy into a phrase and back, and stretches a phrase into a seed. Both directions treat
 * the data as one bit string, most significant bit first: the entropy, then the leading bits of
 * its SHA-256 as checksum, cut into 11-bit word indices. Typed text is trimmed and lower-cased
 * before it is read. The seed depends on the phrase's text alone and is made without a validity
 * check, so a caller that needs one runs validateMnemonic first.
 */
#include "wallet/bip39.h"

#include "wallet/bip39_words.h"
#include "wallet/crypto_utils.h"
#include "wallet/text.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace tamsel::wallet {

namespace {

constexpr int kBitsPerWord = 11;
constexpr std::size_t kMinWords = 12;
constexpr std::size_t kMaxWords = 24;
constexpr std::size_t kSeedBytes = 64;
constexpr int kSeedRounds = 2048;
constexpr std::string_view kSeedSalt = "mnemonic";

// A text that holds a phrase or part of one: wiped before it is freed.
class WipedString {
public:
    explicit WipedString(std::string text) : _text(std::move(text)) {}
    WipedString(const WipedString &) = delete;
    WipedString &operator=(const WipedString &) = delete;
    // Wipes size() bytes, so the string must still have its full length here; shortening it
    // earlier would leave the tail behind.
    ~WipedString() { detail::cleanse(_text.data(), _text.size()); }

    // Views from splitWhitespace point into this string, so the object must outlive them and the
    // text must stay unchanged meanwhile.
    std::string &get() { return _text; }

private:
    std::string _text;
};

bool bitAt(ByteView bytes, std::size_t bit)
{
    // Bit 0 is the top bit of byte 0; bit 10 is in byte 1, shifted down by 5.
    return (bytes[bit / 8] >> (7 - bit % 8)) & 1;
}

std::optional<int> wordIndex(std::string_view word)
{
    const auto &list = detail::kBip39English;
    const auto it = std::lower_bound(list.begin(), list.end(), word);
    // lower_bound gives the first word not below the one sought, so an unlisted word lands on a
    // neighbour or on the end; both cases must be ruled out.
    if (it == list.end() || *it != word)
        return std::nullopt;
    return static_cast<int>(it - list.begin());
}

} // namespace

std::string generateMnemonic()
{
    const SecureBytes entropy = secureRandom(kNewWalletEntropyBytes);
    // The entropy must pass as Bytes; the copy is wiped as soon as it is used.
    Bytes copy(entropy.begin(), entropy.end());
    std::string phrase = entropyToMnemonic(copy);
    detail::cleanse(copy.data(), copy.size());
    return phrase;
}

std::string entropyToMnemonic(const Bytes &entropy)
{
    const std::size_t size = entropy.size();
    if (size < 16 || size > 32 || size % 4 != 0)
        throw std::invalid_argument("entropy must be 16..32 bytes in 4-byte steps");

    const Bytes hash = sha256(entropy);
    const std::size_t entropyBits = size * 8;
    // One checksum bit per 32 entropy bits makes the total a multiple of 11: 128 + 4 = 132 bits
    // are 12 words, 256 + 8 = 264 bits are 24.
    const std::size_t totalBits = entropyBits + entropyBits / 32;
    const auto bit = [&](std::size_t i) {
        return i < entropyBits ? bitAt(entropy, i) : bitAt(hash, i - entropyBits);
    };

    std::string phrase;
    // Room for eight letters and a space per word, 108 characters for 12 words, so that appending
    // does not reallocate and leave parts of the phrase in freed memory.
    phrase.reserve(totalBits / kBitsPerWord * 9);
    for (std::size_t start = 0; start < totalBits; start += kBitsPerWord) {
        std::size_t index = 0;
        for (int b = 0; b < kBitsPerWord; ++b)
            index = (index << 1) | (bit(start + b) ? 1 : 0);
        if (!phrase.empty())
            phrase += ' ';
        phrase += detail::kBip39English[index];
    }
    return phrase;
}

std::optional<Bytes> mnemonicToEntropy(std::string_view phrase)
{
    WipedString lower(asciiLower(trimWhitespace(phrase)));
    const std::vector<std::string_view> words = splitWhitespace(lower.get());
    const std::size_t count = words.size();
    // Leaves 12, 15, 18, 21 or 24 words; a blank phrase has a count of 0, which passes the
    // division test but not the minimum.
    if (count % 3 != 0 || count < kMinWords || count > kMaxWords)
        return std::nullopt;

    const std::size_t totalBits = count * kBitsPerWord;
    // Of every 33 bits 32 are entropy: 132 bits give 128, and the other 4 are the checksum.
    const std::size_t entropyBits = totalBits * 32 / 33;
    SecureBytes bits((totalBits + 7) / 8);
    for (std::size_t w = 0; w < count; ++w) {
        const std::optional<int> index = wordIndex(words[w]);
        if (!index)
            return std::nullopt;
        for (int b = 0; b < kBitsPerWord; ++b)
            if ((*index >> (kBitsPerWord - 1 - b)) & 1) {
                // Bit 0 of the second word is position 11: byte 1, mask 0x10. The buffer starts
                // zeroed, so only one bits are written.
                const std::size_t pos = w * kBitsPerWord + b;
                bits[pos / 8] |= static_cast<std::uint8_t>(0x80 >> (pos % 8));
            }
    }

    Bytes entropy(bits.begin(), bits.begin() + entropyBits / 8);
    const Bytes hash = sha256(entropy);
    // Only 4 to 8 checksum bits exist, so about one in 16 random 12-word lists still passes.
    for (std::size_t i = 0; i < totalBits - entropyBits; ++i)
        if (bitAt(bits.view(), entropyBits + i) != bitAt(hash, i)) {
            detail::cleanse(entropy.data(), entropy.size());
            return std::nullopt;
        }
    return entropy;
}

bool validateMnemonic(std::string_view phrase)
{
    std::optional<Bytes> entropy = mnemonicToEntropy(phrase);
    if (!entropy)
        return false;
    detail::cleanse(entropy->data(), entropy->size());
    return true;
}

SecureBytes mnemonicToSeed(std::string_view phrase)
{
    WipedString password(asciiLower(trimWhitespace(phrase)));
    SecureBytes seed(kSeedBytes);
    // OpenSSL takes the length as an int, so the size is checked before the cast.
    if (password.get().size() > INT_MAX
        || PKCS5_PBKDF2_HMAC(password.get().data(), static_cast<int>(password.get().size()),
                             reinterpret_cast<const unsigned char *>(kSeedSalt.data()),
                             static_cast<int>(kSeedSalt.size()), kSeedRounds, EVP_sha512(),
                             static_cast<int>(seed.size()), seed.data())
               != 1)
        throw std::runtime_error("The recovery phrase could not be stretched into a seed.");
    return seed;
}

std::string normalizeMnemonic(std::string_view phrase)
{
    WipedString lower(asciiLower(trimWhitespace(phrase)));
    std::string out;
    // Each run of whitespace shrinks to one space, so the result never outgrows this and the
    // string is not reallocated.
    out.reserve(lower.get().size());
    for (std::string_view word : splitWhitespace(lower.get())) {
        if (!out.empty())
            out += ' ';
        out += word;
    }
    return out;
}

std::span<const std::string_view> bip39Wordlist()
{
    return detail::kBip39English;
}

} // namespace tamsel::wallet
