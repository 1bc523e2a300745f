/*
 * Recognizes whitespace by its UTF-8 bytes, without decoding the text or checking that it is
 * valid. Trimming and splitting share that one test and return views into the caller's text, which
 * must outlive them; lower-casing returns a copy.
 */
#include "wallet/text.h"

#include <cstddef>
#include <cstdint>

namespace tamsel::wallet {

namespace {

// Length in bytes of the whitespace character that starts at `pos`, or 0.
std::size_t whitespaceAt(std::string_view text, std::size_t pos)
{
    // Reading past the end gives 0, which matches no whitespace byte, so a sequence cut off at the
    // end of the text counts as ordinary text.
    const auto byte = [&](std::size_t i) -> unsigned {
        return i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0u;
    };
    const unsigned b0 = byte(pos);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D))
        return 1;
    if (b0 == 0xC2 && (byte(pos + 1) == 0x85 || byte(pos + 1) == 0xA0))
        return 2; // U+0085, U+00A0
    if (b0 == 0xE1 && byte(pos + 1) == 0x9A && byte(pos + 2) == 0x80)
        return 3; // U+1680
    if (b0 == 0xE2 && byte(pos + 1) == 0x80) {
        const unsigned b2 = byte(pos + 2);
        if ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)
            return 3; // U+2000..U+200A, U+2028, U+2029, U+202F
    }
    if (b0 == 0xE2 && byte(pos + 1) == 0x81 && byte(pos + 2) == 0x9F)
        return 3; // U+205F
    if (b0 == 0xE3 && byte(pos + 1) == 0x80 && byte(pos + 2) == 0x80)
        return 3; // U+3000
    if (b0 == 0xEF && byte(pos + 1) == 0xBB && byte(pos + 2) == 0xBF)
        return 3; // U+FEFF
    return 0;
}

// Length of the whitespace character that ends just before `end`, or 0.
std::size_t whitespaceBefore(std::string_view text, std::size_t end)
{
    // The length found must reach exactly to `end`: in " ab" the space three bytes back has length
    // 1, not 3, and is no match.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len)
        if (whitespaceAt(text, end - len) == len)
            return len;
    return 0;
}

} // namespace

std::string_view trimWhitespace(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t len = whitespaceAt(text, begin);
        if (len == 0)
            break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t len = whitespaceBefore(text, end);
        if (len == 0)
            break;
        end -= len;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> splitWhitespace(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t pos = 0;
    std::size_t start = 0;
    while (pos < text.size()) {
        const std::size_t len = whitespaceAt(text, pos);
        if (len == 0) {
            // Stepping by single bytes is enough: continuation bytes of a longer character never
            // look like the start of a whitespace character.
            ++pos;
            continue;
        }
        // No piece is empty: in "a  b" the second space finds pos equal to start and adds nothing.
        if (pos > start)
            pieces.push_back(text.substr(start, pos - start));
        pos += len;
        start = pos;
    }
    // The last piece has no whitespace after it to close it, so it is added here.
    if (pos > start)
        pieces.push_back(text.substr(start, pos - start));
    return pieces;
}

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    // Bytes of multi-byte characters lie outside A-Z, so UTF-8 text stays intact.
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace tamsel::wallet
