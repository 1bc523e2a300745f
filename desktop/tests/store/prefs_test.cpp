/*
 * Tests the preferences store through its JSON file. The fixture places the file in a temporary
 * folder and can write or read it directly, so tests can prepare content the store would not write
 * and see what really reached the disk. Calls on Prefs are tasks, and run() drives each to its end
 * and passes its exception on. A Prefs object keeps what it has loaded, so tests use a second
 * object, or reload(), to see the file afresh.
 */
#include "store/prefs.h"

#include "run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tamsel::store;
using tamsel::mining::MiningTarget;
using tamsel::testing::run;

namespace {

class PrefsTest : public ::testing::Test {
protected:
    QString path() const { return _dir.filePath("profile/preferences.json"); }

    void writeFile(const QByteArray &content) const
    {
        // The folder has to be made first, since opening a file for writing does not create its
        // parents.
        QDir().mkpath(_dir.filePath("profile"));
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    nlohmann::json readFile() const
    {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        return nlohmann::json::parse(file.readAll().toStdString());
    }

    QStringList folderEntries() const
    {
        // Hidden files are listed too, so a temporary file with a leading dot would not go
        // unnoticed.
        return QDir(_dir.filePath("profile")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir _dir;
};

} // namespace

TEST_F(PrefsTest, FreshInstallationReadsDefaultsAndWritesNothing)
{
    Prefs prefs(path());
    EXPECT_EQ(run(prefs.apiBase()), "");
    EXPECT_EQ(run(prefs.poolUrl()), "");
    EXPECT_EQ(run(prefs.minerTarget()), MiningTarget::automatic);
    EXPECT_EQ(run(prefs.cpuPercent()), 50);
    EXPECT_EQ(run(prefs.getText("miner.blockHistory")), std::nullopt);
    // Reading defaults must not create the file.
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(PrefsTest, ValuesAreStoredUnchangedAndSurviveARestart)
{
    {
        Prefs prefs(path());
        run(prefs.setApiBase("https://api.example:8443"));
        run(prefs.setPoolUrl("stratum+tcp://pool.example:3333"));
        // Above 100 on purpose: the store keeps the number as given and does not limit it.
        run(prefs.setCpuPercent(150));
        run(prefs.setMinerTarget(MiningTarget::direct));
        run(prefs.setText("miner.blockHistory", "[]"));
    }
    // A new object has nothing in memory, so these values must come from the file.
    Prefs again(path());
    EXPECT_EQ(run(again.apiBase()), "https://api.example:8443");
    EXPECT_EQ(run(again.poolUrl()), "stratum+tcp://pool.example:3333");
    EXPECT_EQ(run(again.cpuPercent()), 150);
    EXPECT_EQ(run(again.minerTarget()), MiningTarget::direct);
    // Zero is a stored value like others and must not be taken for a missing one, which would read
    // as 50.
    run(again.setCpuPercent(0));
    EXPECT_EQ(run(again.cpuPercent()), 0);

    const auto stored = readFile();
    EXPECT_EQ(stored["miner.target"], "direct");
    EXPECT_EQ(stored["miner.cpuPercent"], 0);
    // The history is stored as the text "[]", not as a JSON array.
    EXPECT_EQ(stored["miner.blockHistory"], "[]");
    // The rename leaves no temporary file behind.
    EXPECT_EQ(folderEntries(), QStringList{"preferences.json"});
}

TEST_F(PrefsTest, MinerTargetReadsOnlyTheExactNames)
{
    // Only "pool", "direct" and "auto" are names. Other case, a leading space, an empty text or an
    // unknown word reads as automatic and raises no error.
    const std::vector<std::pair<const char *, MiningTarget>> cases = {
        {"pool", MiningTarget::pool}, {"direct", MiningTarget::direct}, {"auto", MiningTarget::automatic},
        {"Pool", MiningTarget::automatic}, {"DIRECT", MiningTarget::automatic},
        {"solo", MiningTarget::automatic}, {"", MiningTarget::automatic}, {" pool", MiningTarget::automatic},
    };
    Prefs prefs(path());
    for (const auto &[stored, expected] : cases) {
        // Goes through setText() because setMinerTarget() cannot write an invalid name.
        run(prefs.setText(kMinerTargetKey, stored));
        EXPECT_EQ(run(prefs.minerTarget()), expected) << stored;
    }
    for (auto target : {MiningTarget::automatic, MiningTarget::pool, MiningTarget::direct}) {
        run(prefs.setMinerTarget(target));
        EXPECT_EQ(run(prefs.minerTarget()), target);
    }
    // The loop above ended with direct, so that is what the file holds now.
    EXPECT_EQ(readFile()["miner.target"], "direct");
    run(prefs.setMinerTarget(MiningTarget::automatic));
    EXPECT_EQ(readFile()["miner.target"], "auto");
}

TEST_F(PrefsTest, AddBlockFoundCounts)
{
    Prefs prefs(path());
    for (int i = 0; i < 3; ++i)
        run(prefs.addBlockFound());
    // A missing total counts as zero, so three additions give 3.
    EXPECT_EQ(readFile()["miner.blocksFoundTotal"], 3);
}

TEST_F(PrefsTest, AValueOfTheOtherTypeFailsTheRead)
{
    // Each value is valid JSON of the wrong type: a number for a text, a text for a number, a
    // fraction for a count, an array and an object for texts. None may be converted or replaced by
    // a default.
    writeFile(R"({"miner.apiBase": 5, "miner.poolUrl": true, "miner.cpuPercent": "50",
                 "miner.blocksFoundTotal": 2.5, "miner.target": ["pool"],
                 "miner.blockHistory": {"h": 1}})");
    Prefs prefs(path());
    EXPECT_THROW(run(prefs.apiBase()), PreferenceError);
    EXPECT_THROW(run(prefs.poolUrl()), PreferenceError);
    EXPECT_THROW(run(prefs.cpuPercent()), PreferenceError);
    // Adding has to read the old total first, so 2.5 stops it before anything is written.
    EXPECT_THROW(run(prefs.addBlockFound()), PreferenceError);
    EXPECT_THROW(run(prefs.minerTarget()), PreferenceError);
    EXPECT_THROW(run(prefs.getText("miner.blockHistory")), PreferenceError);
    try {
        run(prefs.cpuPercent());
    } catch (const PreferenceError &error) {
        EXPECT_STREQ(error.what(), "The preference \"miner.cpuPercent\" holds a text, not a 64-bit integer.");
    }
    // A failed read changes nothing on disk.
    EXPECT_EQ(readFile()["miner.cpuPercent"], "50");
}

TEST_F(PrefsTest, ReloadPicksUpAnotherWriter)
{
    Prefs first(path());
    Prefs second(path());
    run(first.setCpuPercent(20));
    // This first read makes the second object load the file, which holds 20 at that moment.
    EXPECT_EQ(run(second.cpuPercent()), 20);
    run(first.setCpuPercent(80));
    run(first.setText("miner.blockHistory", "[1]"));
    EXPECT_EQ(run(second.cpuPercent()), 20); // held until reloaded
    // Reloading replaces everything held, so the changed percentage and the newly added history
    // both appear.
    run(second.reload());
    EXPECT_EQ(run(second.cpuPercent()), 80);
    EXPECT_EQ(run(second.getText("miner.blockHistory")), "[1]");
}

TEST_F(PrefsTest, DamagedFileReadsAsEmptyAndIsKeptWhenFirstOverwritten)
{
    // Breaks off after a readable 7, yet the whole file counts as damaged: the read below gives
    // the default 50, not 7.
    writeFile("{\"miner.cpuPercent\": 7, oops");
    Prefs prefs(path());
    EXPECT_EQ(run(prefs.cpuPercent()), 50);
    // The first write would destroy the damaged content, so the original bytes are kept beside the
    // file under the added ending ".damaged".
    run(prefs.setCpuPercent(60));
    EXPECT_EQ(readFile()["miner.cpuPercent"], 60);
    QFile kept(path() + ".damaged");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "{\"miner.cpuPercent\": 7, oops");
}

TEST_F(PrefsTest, FileSystemFailuresReachTheCaller)
{
    // A folder where the file should be: it cannot be read.
    QDir().mkpath(path());
    Prefs unreadable(path());
    EXPECT_THROW(run(unreadable.apiBase()), PreferenceError);
    EXPECT_THROW(run(unreadable.reload()), PreferenceError);

    // A file where the folder should be: nothing can be written.
    QFile blocker(_dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Prefs unwritable(_dir.filePath("blocker/inner/preferences.json"));
    // Nothing can exist below a plain file, so reading finds no preferences and gives the default;
    // only the write has to fail.
    EXPECT_EQ(run(unwritable.apiBase()), "");
    EXPECT_THROW(run(unwritable.setApiBase("x")), PreferenceError);
}

// Uses no fixture because it only looks at the path and neither reads nor writes the user's real
// settings.
TEST(PrefsLocation, DefaultFileLivesInTheUserSettingsFolder)
{
    EXPECT_TRUE(Prefs::defaultFilePath().endsWith("/TamselPC/preferences.json"));
    EXPECT_TRUE(QDir::isAbsolutePath(Prefs::defaultFilePath()));
}
