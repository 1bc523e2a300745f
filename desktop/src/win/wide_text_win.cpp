/*
 * Converts text between UTF-8 and UTF-16 with two Windows calls each way: the first, given no
 * buffer, returns the length needed, and the second fills a string of that size.
 */
#include "win/wide_text.h"

#include <windows.h>

#include <stdexcept>

namespace tamsel::win {

std::wstring wideFromUtf8(std::string_view text)
{
    // Windows reports a zero-length input as a failure, so without this an empty text would be
    // refused as invalid.
    if (text.empty())
        return {};
    // The byte count is passed in, so no terminator is counted: the two bytes of "é" give a length
    // of 1.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        throw std::invalid_argument("The text is not valid UTF-8.");
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
    return wide;
}

std::string utf8FromWide(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        throw std::invalid_argument("The text is not valid UTF-16.");
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length,
                        nullptr, nullptr);
    return utf8;
}

} // namespace tamsel::win
