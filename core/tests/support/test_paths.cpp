/*
 * Turns a path relative to the source root set at compile time into a full one and reads whole
 * files through it, throwing on failure.
 */
#include "test_paths.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tamsel::testing {

std::string sourcePath(const std::string &relative)
{
    return std::string(TAMSEL_SOURCE_DIR) + "/" + relative;
}

std::string readSourceFile(const std::string &relative)
{
    std::ifstream in(sourcePath(relative), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open test data " + relative);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace tamsel::testing
