/*
 * Returns a fixed missing-library sentence naming the .dll and .exe files.
 */
#include "mining/engine_handle.h"

namespace tamsel::mining {

std::string missingLibraryMessage()
{
    return "tamselyp.dll is missing next to tamsel-pc.exe. Restore the full unzipped folder and start again.";
}

} // namespace tamsel::mining
