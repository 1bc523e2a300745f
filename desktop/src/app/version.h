// The application's name and version as it tells them to peers and users.
#pragma once

namespace tamsel::app {

inline constexpr const char *kAppName = "Tamsel PC";
inline constexpr const char *kAppVersion = "1.0.2";

} // namespace tamsel::app
