// UTF-8 and UTF-16 conversions for the Windows API.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace tamsel::win {

std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);

} // namespace tamsel::win

#endif
