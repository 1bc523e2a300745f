// The program the durability test kills: one wallet store operation on the
// user's folders (HOME and the XDG variables the test sets), built as the
// application builds its store at start-up.
//
//   tamsel-durability-child create|restore <index>|load [--stop-at <step>]
//
// With --stop-at it kills itself with SIGKILL just before the given step that
// changes the disk (counted from 1). It writes "ready" once the store is built
// and, when the operation ends, "done <steps> <address or none>". The address
// is public; the phrase is never written.
#include "test_phrases.h"

#include "app/dpapi_wallet_storage.h"
#include "store/file_system.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace tamsel;

constexpr int kUsageExit = 2;
constexpr int kFailedExit = 1;

long stepsTaken = 0;
long stopAtStep = 0;

void countStep()
{
    ++stepsTaken;
    if (stepsTaken == stopAtStep)
        std::raise(SIGKILL);
}

int usage()
{
    std::fputs("usage: tamsel-durability-child create|restore <index>|load [--stop-at <step>]\n", stderr);
    return kUsageExit;
}

// The phrase as someone might type it: shouting, with line breaks and runs of
// blanks, which the store must normalise before it stores the phrase.
std::string typedForm(std::string_view phrase)
{
    std::string typed = "  ";
    for (const char c : phrase) {
        if (c == ' ')
            typed += "\n   ";
        else
            typed += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return typed + "\t";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const std::string operation = argv[1];
    int next = 2;
    std::optional<std::size_t> phraseIndex;
    if (operation == "restore") {
        if (argc < 3)
            return usage();
        phraseIndex = std::strtoul(argv[2], nullptr, 10);
        if (*phraseIndex >= reliability::kTestPhrases.size())
            return usage();
        next = 3;
    } else if (operation != "create" && operation != "load") {
        return usage();
    }
    if (next < argc) {
        if (std::string_view(argv[next]) != "--stop-at" || next + 2 != argc)
            return usage();
        stopAtStep = std::strtol(argv[next + 1], nullptr, 10);
        if (stopAtStep < 1)
            return usage();
        store::setFileStepHook(countStep);
    }

    try {
        app::DpapiWalletStorage storage(store::DpapiWalletStore::defaultStoreDir(),
                                        store::DpapiWalletStore::legacyRoamingDir());
        std::fputs("ready\n", stdout);
        std::fflush(stdout);

        std::optional<wallet::Wallet> result;
        if (operation == "create")
            result = storage.create();
        else if (operation == "restore")
            result = storage.restore(typedForm(reliability::kTestPhrases[*phraseIndex]));
        else
            result = storage.load();
        std::printf("done %ld %s\n", stepsTaken, result ? result->address().c_str() : "none");
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s failed: %s\n", operation.c_str(), e.what());
        return kFailedExit;
    }
}
