// Loads the hashing library by path, as a mining worker does.
#pragma once

#include <stdexcept>
#include <string>

#include "tamselyp.h"

struct LoadedLibrary {
    typ_mine_fn mine = nullptr;
    typ_selftest_fn selftest = nullptr;
};

// The library file next to this program.
std::string libraryNextToProgram();

// Throws std::runtime_error with the loader's message.
LoadedLibrary loadLibrary(const std::string &path);
