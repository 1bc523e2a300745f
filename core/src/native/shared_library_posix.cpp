/*
 * Loads a library with dlopen and looks up its exports with dlsym, turning the loader's error text
 * into LoadError.
 */
#include "native/shared_library.h"

#include <dlfcn.h>

#include <filesystem>

namespace tamsel::native {
namespace {

// dlerror also clears the message it returns, so a second call for the same failure would get only
// the fallback.
std::string lastLoaderError(const std::string &fallback)
{
    const char *text = dlerror();
    return text != nullptr ? std::string(text) : fallback;
}

} // namespace

SharedLibrary SharedLibrary::open(const std::string &path)
{
    // An absolute path keeps dlopen from searching the library path for a bare name.
    const std::string full = std::filesystem::absolute(path).string();
    // Discards any older message, so the text read after a failure belongs to this call.
    dlerror();
    // RTLD_NOW makes unresolved functions fail here rather than in the middle of a later call.
    void *handle = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw LoadError(lastLoaderError(full + ": cannot be loaded"));
    return SharedLibrary(handle, full);
}

void *SharedLibrary::symbol(const char *name) const
{
    dlerror();
    void *address = dlsym(_handle, name);
    if (address == nullptr)
        throw LoadError(lastLoaderError(_path + ": undefined symbol: " + name));
    return address;
}

} // namespace tamsel::native
