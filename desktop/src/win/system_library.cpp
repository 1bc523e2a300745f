/*
 * Joins a folder and a bare DLL name by plain string work, with no look at the disk.
 */
#include "win/system_library.h"

namespace tamsel::win {

std::string systemLibraryPathIn(std::string_view systemFolder, std::string_view name)
{
    if (name.empty() || name.find_first_of("\\/:") != std::string_view::npos)
        throw std::invalid_argument("Invalid argument (name): must be a bare DLL file name, not a path: \""
                                    + std::string(name) + "\"");
    std::string path(systemFolder);
    // "C:\Windows" gains a backslash here and "C:\" keeps its own; an empty folder gives "\name".
    if (path.empty() || path.back() != '\\')
        path += '\\';
    path += name;
    return path;
}

} // namespace tamsel::win
