// No secret of the wallet reaches anything the program writes: the whole
// application runs in a child process on fresh HOME, XDG and temporary
// folders and goes through create, wipe, restore, load, the recovery-phrase
// dialog and signing a payment, with Qt's messages sent to its standard error.
// Then its standard output, its standard error and every file under those
// folders, except the protected wallet file and the key that protects it, are
// searched for the recovery phrases of both wallets it held (the created one
// and a known test phrase: whole words in any case, alone and two in a row),
// their entropy, seed, and every private key and
// chain code from the master key down to the receive key, as hex in either
// case and as raw bytes. The program has no log file of its own, and no WIF
// or extended-key text form of a key exists in it.
//
// Failures name the file and the offset, never the secret found there.
#include "child_process.h"
#include "test_phrases.h"

#include "store/durable_file.h"
#include "store/key_file_protector.h"
#include "store/wallet_files.h"
#include "store/wallet_store.h"
#include "test_paths.h"
#include "wallet/bip32.h"
#include "wallet/bip39.h"
#include "wallet/tx.h"
#include "wallet/wallet.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

namespace tamsel::reliability {
namespace {

// Two phrase words in a row are a leak even with other characters between
// them, as in "3. word 4. word" or a JSON list, up to this many.
constexpr std::size_t kMaxGapBetweenWords = 16;

bool isLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

std::string readFile(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Word {
    std::size_t offset;
    std::string text; // lower case
};

// The runs of ASCII letters in a text: the whole words of it.
std::vector<Word> wordsOf(const std::string &text)
{
    std::vector<Word> words;
    for (std::size_t i = 0; i < text.size();) {
        if (!isLetter(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && isLetter(static_cast<unsigned char>(text[i])))
            ++i;
        words.push_back({start, lowered(text.substr(start, i - start))});
    }
    return words;
}

// Every word of the texts the screens and the start-up code show: all string
// literals of their sources, taken apart into whole words. The program may
// write these texts for reasons of its own, so a phrase word among them
// ("wallet", "write", "only") proves nothing alone.
std::set<std::string> screenTextWords()
{
    static const std::regex literal(R"re("((?:[^"\\\n]|\\.)*)")re");
    std::set<std::string> words;
    for (const char *folder : {"desktop/src/ui", "desktop/src/app"}) {
        for (const auto &entry : std::filesystem::directory_iterator(testing::sourcePath(folder))) {
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h")
                continue;
            const std::string source = readFile(entry.path());
            for (auto it = std::sregex_iterator(source.begin(), source.end(), literal); it != std::sregex_iterator();
                 ++it)
                for (const Word &word : wordsOf((*it)[1].str()))
                    words.insert(word.text);
        }
    }
    return words;
}

std::string hexOf(const std::uint8_t *data, std::size_t size)
{
    return wallet::bytesToHex(wallet::ByteView(data, size));
}

// What must never be written for one wallet, each under a name that says
// what it is without showing it.
struct WalletSecrets {
    std::string name;
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> bytes; // name, raw bytes (hex is searched too)
};

WalletSecrets secretsOf(const std::string &name, const std::string &phrase)
{
    WalletSecrets secrets;
    secrets.name = name;
    for (const Word &word : wordsOf(phrase))
        secrets.words.push_back(word.text);
    const auto add = [&](const std::string &what, const std::uint8_t *data, std::size_t size) {
        secrets.bytes.emplace_back(what, std::string(reinterpret_cast<const char *>(data), size));
    };
    const auto entropy = wallet::mnemonicToEntropy(phrase);
    if (entropy)
        add("entropy", entropy->data(), entropy->size());
    const wallet::SecureBytes seed = wallet::mnemonicToSeed(phrase);
    add("seed", seed.data(), seed.size());
    const auto master = wallet::ExtendedPrivateKey::fromSeed(wallet::ByteView(seed.data(), seed.size()));
    std::string path = "m";
    const auto addNode = [&](const wallet::ExtendedPrivateKey &node) {
        add("private key " + path, node.key().data(), node.key().size());
        add("chain code " + path, node.chainCode().data(), node.chainCode().size());
    };
    addNode(master);
    for (const char *step : {"/84'", "/0'", "/0'", "/0", "/0"}) {
        path += step;
        addNode(master.derivePath(path));
    }
    const auto wallet = wallet::Wallet::fromMnemonic(phrase);
    add("wallet key", wallet.privKey().data(), wallet.privKey().size());
    return secrets;
}

// One run of the application on folders of its own: HOME, the XDG folders
// and the temporary folder, and a folder for its standard output and error.
class Profile {
public:
    Profile()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamsel-secrets-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("Cannot make a folder for the test.");
        _root = pattern;
        for (const char *folder : {"home", "data", "config", "cache", "state", "runtime", "tmp", "output"})
            std::filesystem::create_directories(_root / folder);
        ::chmod((_root / "runtime").c_str(), 0700);
    }
    Profile(const Profile &) = delete;
    Profile &operator=(const Profile &) = delete;
    // A failed run keeps its folders for a look at what it wrote.
    ~Profile()
    {
        if (!::testing::Test::HasFailure())
            std::filesystem::remove_all(_root);
    }

    std::filesystem::path storeDir() const { return _root / "data" / "TamselPC"; }
    std::filesystem::path walletFile() const { return store::walletFileIn(storeDir()); }
    std::filesystem::path keyFile() const { return storeDir() / store::kProtectionKeyFileName; }
    std::filesystem::path stdoutFile() const { return _root / "output" / "stdout"; }

    void runStage(const std::vector<std::string> &arguments)
    {
        ChildSetup setup;
        setup.program = TAMSEL_SECRETS_CHILD;
        setup.arguments = arguments;
        setup.environment = {
            {"HOME", (_root / "home").string()},
            {"XDG_DATA_HOME", (_root / "data").string()},
            {"XDG_CONFIG_HOME", (_root / "config").string()},
            {"XDG_CACHE_HOME", (_root / "cache").string()},
            {"XDG_STATE_HOME", (_root / "state").string()},
            {"XDG_RUNTIME_DIR", (_root / "runtime").string()},
            {"TMPDIR", (_root / "tmp").string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            // Every message through Qt's handler goes to standard error, the
            // debug ones of the program's own categories included.
            {"QT_FORCE_STDERR_LOGGING", "1"},
            {"QT_LOGGING_RULES", "*.debug=true;qt.*.debug=false"},
        };
        setup.outputFile = stdoutFile();
        setup.errorFile = _root / "output" / "stderr";
        ChildProcess process(setup);
        const ChildEnd end = process.wait();
        const std::string &stage = arguments.front();
        // Its output is not shown here: finding out what it holds is the test.
        ASSERT_FALSE(end.killed) << "stage " << stage << " hung; its output is in " << _root / "output";
        ASSERT_EQ(end.exitCode, 0) << "stage " << stage << " failed; its output is in " << _root / "output";
        ASSERT_NE(readFile(stdoutFile()).find("ok " + stage + "\n"), std::string::npos);
    }

    std::string storedPhrase() const
    {
        store::KeyFileProtector protector(keyFile());
        const Bytes entropy(store::kWalletEntropy.begin(), store::kWalletEntropy.end());
        const auto plain = protector.unprotect(store::readFileBytes(walletFile()), entropy);
        return plain ? std::string(plain->begin(), plain->end()) : std::string();
    }

    // The application's life on these folders: create a wallet (whose phrase
    // comes back in `created`), wipe it, restore test phrase `restore`,
    // reveal the phrase and sign.
    void runAll(std::size_t restore, std::string &created)
    {
        ASSERT_NO_FATAL_FAILURE(runStage({"create"}));
        created = storedPhrase();
        ASSERT_TRUE(wallet::validateMnemonic(created)) << "create stored no wallet";
        ASSERT_NO_FATAL_FAILURE(runStage({"wipe-restore", std::to_string(restore)}));
        ASSERT_TRUE(storedPhrase() == kTestPhrases[restore]) << "the restore through onboarding stored another phrase";
        ASSERT_NO_FATAL_FAILURE(runStage({"reveal-sign"}));
    }

    // Every place the program wrote to: the names (below the profile's own
    // folder) and contents of all files, the wallet file and its key aside.
    std::vector<std::pair<std::string, std::string>> outputs() const
    {
        std::vector<std::pair<std::string, std::string>> found;
        std::string names;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(_root)) {
            names += std::filesystem::relative(entry.path(), _root).string() + "\n";
            if (!entry.is_regular_file() || entry.path() == walletFile() || entry.path() == keyFile())
                continue;
            found.emplace_back(entry.path().string(), readFile(entry.path()));
        }
        found.emplace_back("the file names below " + _root.string(), names);
        return found;
    }

private:
    std::filesystem::path _root;
};

TEST(SecretsTest, NoPhraseOrKeyInOutputOrFiles)
{
    // The watched run restores test phrase 0. A control run with other
    // wallets (a created one, and test phrase 1) shows which words the
    // program writes whatever its wallet: Qt's own notices, file names, the
    // preference keys. A phrase word that is one of those, or one of the
    // screens' texts, is looked for only as part of two phrase words in a
    // row; every other phrase word is looked for on its own as well.
    constexpr std::size_t kWatchedPhrase = 0;
    constexpr std::size_t kControlPhrase = 1;
    Profile watched;
    Profile control;
    std::string created;
    std::string controlCreated;
    ASSERT_NO_FATAL_FAILURE(watched.runAll(kWatchedPhrase, created));
    ASSERT_NO_FATAL_FAILURE(control.runAll(kControlPhrase, controlCreated));

    std::set<std::string> writtenAnyway = screenTextWords();
    for (const auto &[where, content] : control.outputs())
        for (const Word &word : wordsOf(content))
            writtenAnyway.insert(word.text);

    const std::vector<WalletSecrets> wallets = {
        secretsOf("the created wallet", created),
        secretsOf("the restored wallet", std::string(kTestPhrases[kWatchedPhrase])),
    };
    int wordsOnTheirOwn = 0;
    for (const auto &secrets : wallets)
        for (const auto &word : secrets.words)
            wordsOnTheirOwn += writtenAnyway.contains(word) ? 0 : 1;

    int outputsSearched = 0;
    for (const auto &[where, content] : watched.outputs()) {
        ++outputsSearched;
        const std::string lower = lowered(content);
        const std::vector<Word> words = wordsOf(content);
        for (const auto &secrets : wallets) {
            for (std::size_t i = 0; i < words.size(); ++i) {
                for (std::size_t w = 0; w < secrets.words.size(); ++w) {
                    if (words[i].text != secrets.words[w])
                        continue;
                    if (!writtenAnyway.contains(words[i].text))
                        ADD_FAILURE() << where << " at offset " << words[i].offset << ": word " << w + 1 << " of "
                                      << secrets.name << "'s phrase";
                    const bool nextFollows = i + 1 < words.size() && w + 1 < secrets.words.size()
                        && words[i + 1].text == secrets.words[w + 1]
                        && words[i + 1].offset - (words[i].offset + words[i].text.size()) <= kMaxGapBetweenWords;
                    if (nextFollows)
                        ADD_FAILURE() << where << " at offset " << words[i].offset << ": words " << w + 1 << " and "
                                      << w + 2 << " of " << secrets.name << "'s phrase";
                }
            }
            for (const auto &[what, raw] : secrets.bytes) {
                const auto report = [&, &where = where, &what = what](const std::string &in, const std::string &needle,
                                                      const char *form) {
                    for (auto at = in.find(needle); at != std::string::npos; at = in.find(needle, at + 1))
                        ADD_FAILURE() << where << " at offset " << at << ": " << secrets.name << "'s " << what
                                      << " " << form;
                };
                report(content, raw, "as bytes");
                report(lower, hexOf(reinterpret_cast<const std::uint8_t *>(raw.data()), raw.size()), "as hex");
            }
        }
    }
    std::cout << "searched " << outputsSearched << " outputs for " << wordsOnTheirOwn
              << " of 24 phrase words on their own, every two in a row, and " << wallets.front().bytes.size()
              << " keys and seeds of each wallet\n";
}

} // namespace
} // namespace tamsel::reliability
