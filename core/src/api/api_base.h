// The rules for the API server address the user may configure.
#pragma once

#include <optional>
#include <string>

namespace tamsel::api {

// Used whenever the configured address is empty or unacceptable.
inline constexpr const char *kBuiltInApiBase = "https://api.tamsel.org";

// Trims surrounding whitespace, then removes every "/" at the end.
std::string normalizeApiBase(const std::string &text);

// None when the (normalized) address is acceptable, otherwise the sentence that says why not.
std::optional<std::string> apiBaseProblem(const std::string &text);

// The normalized address when it is acceptable, otherwise the built-in one.
std::string safeApiBase(const std::string &text);

} // namespace tamsel::api
