// Where the engine tests find the hashing libraries the build made for them.
#pragma once

#include <string>

namespace tamsel::testing {

// The real tamselyp.
inline std::string hashLibrary() { return TAMSEL_TEST_HASH_LIBRARY; }
// The real library built with a corrupted known answer: its self-test fails at gate 2.
inline std::string failingSelftestLibrary() { return TAMSEL_TEST_FAILING_LIBRARY; }
// One whose self-test takes 1.5 seconds (and then passes).
inline std::string slowSelftestLibrary() { return TAMSEL_TEST_SLOW_LIBRARY; }

} // namespace tamsel::testing
