// Where the tests find their data files in the source tree.
#pragma once

#include <string>

namespace tamsel::testing {

// The absolute path of a file given relative to the source root,
// e.g. sourcePath("core/tests/data/bip39.json").
std::string sourcePath(const std::string &relative);

// The whole content of a file given relative to the source root.
std::string readSourceFile(const std::string &relative);

} // namespace tamsel::testing
