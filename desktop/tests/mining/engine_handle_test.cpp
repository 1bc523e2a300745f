/*
 * Starts the solo and the pool engine with hashing libraries that cannot work and checks the text
 * each start fails with. Both kinds of handle go through startFailure(), which turns the start
 * exception into a string and stops the handle again, so each test only compares two texts.
 */
#include "mining/engine_handle.h"
#include "mining/stratum_handle.h"

#include "mining/stratum/worker.h"
#include "run_task.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tamsel::mining;
using tamsel::stratum::EngineStartException;
using tamsel::testing::run;

namespace {

constexpr const char *kAddress = "snk1qzyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg35hcgqj";
constexpr const char *kNoLibrary = "/nonexistent/folder/libtamselyp.so";

// The start failure of a handle, or "" when it started.
std::string startFailure(EngineHandle &handle)
{
    std::string failure;
    try {
        run(handle.start());
    } catch (const EngineStartException &error) {
        failure = error.what();
    }
    // Stopping follows a failed start as well as a successful one, so a handle is not left running
    // when its test ends.
    run(handle.stop());
    return failure;
}

TEST(EngineHandles, AMissingHashingLibraryIsNamedWithThisPlatformsFiles)
{
#ifdef _WIN32
    EXPECT_EQ(missingLibraryMessage(),
              "tamselyp.dll is missing next to tamsel-pc.exe. Restore the full unzipped folder and start again.");
#else
    EXPECT_EQ(missingLibraryMessage(),
              "libtamselyp.so is missing next to tamsel-pc. Restore the full unzipped folder and start again.");
#endif
    // Neither engine gets as far as the network: the port is never listened on.
    RealEngineHandle solo(kAddress, "https://127.0.0.1:9", 1, 1.0, kNoLibrary);
    EXPECT_EQ(startFailure(solo), missingLibraryMessage());
    StratumEngineHandle pool(kAddress, {"127.0.0.1", 9}, 1, 1.0, kNoLibrary);
    EXPECT_EQ(startFailure(pool), missingLibraryMessage());
}

TEST(EngineHandles, ASoloEngineWhoseWorkersCannotStartFailsItsStart)
{
    // The library differs from kNoLibrary, and so does the expected text: workers that cannot
    // start must not be reported as a missing file.
    RealEngineHandle solo(kAddress, "https://127.0.0.1:9", 1, 1.0, TAMSEL_TEST_FAILING_LIBRARY);
    EXPECT_EQ(startFailure(solo), kSoloStartFailed);
}

} // namespace
