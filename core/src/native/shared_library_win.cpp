/*
 * Loads a library with LoadLibraryExW and finds its exports with GetProcAddress. Paths come in as
 * UTF-8, are widened for the system calls and narrowed again for the stored path and error texts.
 * Failures become LoadError carrying the system's own sentence for the error code.
 */
#include "native/shared_library.h"

#include <windows.h>

#include <filesystem>

namespace tamsel::native {
namespace {

std::wstring widen(const std::string &text)
{
    // A zero length makes the conversion call fail, so empty text is answered before it.
    if (text.empty())
        return {};
    // The first call only measures; the explicit length means no terminator is counted, so the
    // string is exactly n units long.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The system's sentence for an error code, without its line break.
std::string systemMessage(DWORD code)
{
    wchar_t *buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, hence LocalFree below. IGNORE_INSERTS is needed because no arguments are supplied
    // for placeholders in the message.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
    if (buffer != nullptr)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    // Codes without a system text still give a usable message, such as "error 5".
    if (text.empty())
        return "error " + std::to_string(code);
    return narrow(text);
}

constexpr DWORD kSearchFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

} // namespace

SharedLibrary SharedLibrary::open(const std::string &path)
{
    // An absolute path keeps LoadLibrary from searching for the file; the
    // library's own imports come from its folder and the system's safe set
    // only, never from PATH or the current directory.
    const std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(widen(path)));
    DWORD previousMode = 0;
    // Keeps Windows from showing a blocking error dialog when the load fails; the mode is changed
    // for this thread alone and put back right after.
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE module = LoadLibraryExW(full.c_str(), nullptr, kSearchFlags);
    // Must be read before the mode is restored and the path converted, since later system calls
    // may overwrite it.
    const DWORD error = GetLastError();
    SetThreadErrorMode(previousMode, nullptr);
    const std::string shown = narrow(full.wstring());
    if (module == nullptr)
        throw LoadError(shown + ": " + systemMessage(error));
    return SharedLibrary(reinterpret_cast<void *>(module), shown);
}

void *SharedLibrary::symbol(const char *name) const
{
    FARPROC address = GetProcAddress(reinterpret_cast<HMODULE>(_handle), name);
    if (address == nullptr)
        throw LoadError(_path + ": " + name + ": " + systemMessage(GetLastError()));
    return reinterpret_cast<void *>(address);
}

} // namespace tamsel::native
