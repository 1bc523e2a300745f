/*
 * Finds the shared object beside the running executable through /proc and resolves its two entry
 * points, leaving it loaded because the returned pointers lead into it.
 */
#include "loader.h"

#include <dlfcn.h>

#include <filesystem>

std::string libraryNextToProgram()
{
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    return (exe.parent_path() / "libtamselyp.so").string();
}

LoadedLibrary loadLibrary(const std::string &path)
{
    // RTLD_NOW makes unresolved symbols fail here instead of during a measurement.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw std::runtime_error(dlerror());
    LoadedLibrary lib;
    lib.mine = reinterpret_cast<typ_mine_fn>(dlsym(handle, "typ_mine"));
    lib.selftest = reinterpret_cast<typ_selftest_fn>(dlsym(handle, "typ_selftest"));
    if (lib.mine == nullptr || lib.selftest == nullptr)
        throw std::runtime_error(path + ": typ_mine or typ_selftest is missing");
    return lib;
}
