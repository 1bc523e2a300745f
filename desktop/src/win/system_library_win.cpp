/*
 * Finds the system folder once and turns bare DLL names into loaded modules whose functions can be
 * looked up. openSystemLibrary takes its path from systemLibraryPath, which joins the name to the
 * answer systemDirectory keeps, and the SystemLibrary it returns does the lookups through symbol.
 */
#include "win/system_library.h"

#include "win/wide_text.h"

#include <windows.h>

#include <mutex>
#include <optional>

namespace tamsel::win {

std::string systemDirectory()
{
    static std::mutex guard;
    static std::optional<std::string> cached;
    std::lock_guard lock(guard);
    // A failed query throws before the cache is filled, so the next call asks Windows again.
    if (!cached) {
        const std::wstring folder = querySystemDirectory<wchar_t>([](wchar_t *buffer, std::size_t size) {
            return static_cast<std::size_t>(GetSystemDirectoryW(buffer, static_cast<UINT>(size)));
        });
        cached = utf8FromWide(folder);
    }
    return *cached;
}

std::string systemLibraryPath(std::string_view name)
{
    return systemLibraryPathIn(systemDirectory(), name);
}

SystemLibrary openSystemLibrary(std::string_view name)
{
    std::string path = systemLibraryPath(name);
    HMODULE module = LoadLibraryExW(wideFromUtf8(path).c_str(), nullptr, 0);
    if (!module)
        throw std::runtime_error("The system library \"" + path + "\" could not be loaded (error "
                                 + std::to_string(GetLastError()) + ").");
    // Nothing here calls FreeLibrary, so pointers from symbol stay valid after this object is
    // gone.
    return SystemLibrary(module, std::move(path));
}

void *SystemLibrary::symbol(const char *name) const
{
    void *function = reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(_module), name));
    if (!function)
        throw std::runtime_error(std::string(name) + " was not found in \"" + _path + "\".");
    return function;
}

} // namespace tamsel::win
