/*
 * Moves ownership of a loaded module's handle between objects, leaving the source with a null
 * handle.
 */
#include "native/shared_library.h"

#include <utility>

namespace tamsel::native {

SharedLibrary::SharedLibrary(void *handle, std::string path)
    : _handle(handle)
    , _path(std::move(path))
{
}

SharedLibrary::SharedLibrary(SharedLibrary &&other) noexcept
    : _handle(std::exchange(other._handle, nullptr))
    , _path(std::move(other._path))
{
}

// The handle held before is overwritten without unloading, so function addresses taken from it
// stay usable.
SharedLibrary &SharedLibrary::operator=(SharedLibrary &&other) noexcept
{
    _handle = std::exchange(other._handle, nullptr);
    _path = std::move(other._path);
    return *this;
}

} // namespace tamsel::native
