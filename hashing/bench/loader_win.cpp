/*
 * Finds the DLL beside the running executable and resolves its two entry points, leaving it loaded
 * because the returned pointers lead into it.
 */
#include "loader.h"

#include <windows.h>

#include <filesystem>
#include <vector>

std::string libraryNextToProgram()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0)
            throw std::runtime_error("the program's own path is unknown");
        // A path that does not fit is cut off and n equals the buffer size, so only a smaller n
        // means a whole path; otherwise the buffer doubles, 260 to 520 and on.
        if (n < buffer.size())
            break;
        buffer.resize(buffer.size() * 2);
    }
    return (std::filesystem::path(buffer.data()).parent_path() / L"tamselyp.dll").string();
}

LoadedLibrary loadLibrary(const std::string &path)
{
    // The altered search path, which looks for dependencies in the DLL's own folder, requires an
    // absolute path.
    const std::filesystem::path full = std::filesystem::absolute(path);
    HMODULE module = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr)
        throw std::runtime_error(path + ": could not be loaded (error " + std::to_string(GetLastError()) + ")");
    LoadedLibrary lib;
    lib.mine = reinterpret_cast<typ_mine_fn>(reinterpret_cast<void *>(GetProcAddress(module, "typ_mine")));
    lib.selftest = reinterpret_cast<typ_selftest_fn>(reinterpret_cast<void *>(GetProcAddress(module, "typ_selftest")));
    if (lib.mine == nullptr || lib.selftest == nullptr)
        throw std::runtime_error(path + ": typ_mine or typ_selftest is missing");
    return lib;
}
