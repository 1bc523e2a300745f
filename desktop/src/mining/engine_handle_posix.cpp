/*
 * Returns a fixed missing-library sentence naming the .so file and extensionless program.
 */
#include "mining/engine_handle.h"

namespace tamsel::mining {

std::string missingLibraryMessage()
{
    return "libtamselyp.so is missing next to tamsel-pc. Restore the full unzipped folder and start again.";
}

} // namespace tamsel::mining
