// One end-to-end scenario: a fresh devnet, and the whole application started
// in-process as the desktop program starts it, on a throw-away profile whose
// settings point at that devnet. The scenario drives it the way a user does,
// through its widgets by object name and with real clicks.
#pragma once

#include "support/devnet_session.h"

#include "gui_test_util.h"

#include "app/window_channel.h"
#include "store/mining_target.h"

#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class QLabel;

namespace tamsel::mining {
class MinerController;
}

namespace tamsel::ui {
class Shell;
}

namespace tamsel::e2e {

using namespace std::chrono_literals;

// Upper limits of the waits; each wait ends as soon as its condition holds.
inline constexpr std::chrono::milliseconds kScreenWait = 15s;   // a screen or a server answer
inline constexpr std::chrono::milliseconds kMiningWait = 90s;   // a first block on the easy test target
inline constexpr std::chrono::milliseconds kStopWait = 30s;     // the miner has stopped its workers
// The solo engine gives up on work that does not pay the wallet at its third
// refusal, each retry 30 seconds after the last.
inline constexpr std::chrono::milliseconds kRefusalWait = 150s;

// The lowest CPU share the application offers: it keeps a scenario to one
// or two hashing threads on any machine.
inline constexpr std::int64_t kLowCpuPercent = 10;

// The settings a scenario starts with, written to the profile's preference
// file before the application starts, as scripts/run writes them.
struct StartSettings {
    mining::MiningTarget target = mining::MiningTarget::automatic;
    std::optional<QString> poolUrl; // the devnet's pool when none
};

class AppSession : public ::testing::Test {
protected:
    void TearDown() override;

    // Writes the settings and starts the application.
    void startApp(const StartSettings &settings = {});
    // Creates a wallet through onboarding and returns its receive address as
    // the Wallet page shows it.
    QString createWallet();

    void openTab(const char *tabName);
    // Clicks the visible button of that name once it is shown and enabled.
    void press(const char *buttonName);
    // Types into the visible line field of that name.
    void type(const char *fieldName, const QString &text);
    // Waits until the widget of that name is shown.
    bool shown(const char *name, std::chrono::milliseconds limit = kScreenWait);
    // Presses "Start mining" on the Mine page and waits until the miner runs.
    void startMining();
    // Presses "Stop" and waits until the miner has stopped and its hashing
    // threads have ended.
    void stopMining();

    struct CloseOutcome {
        bool asked = false;            // the "Mining will stop" question came up
        std::optional<bool> mayClose;  // the application's answer, once it came
    };
    // Asks whether the window may close, as the desktop program does when the
    // user closes it, and answers a "Mining will stop" question with the
    // button of that text.
    CloseOutcome requestClose(const QString &answer);

    ui::Shell *shell();
    mining::MinerController &controller();

    // The visible label of that name; fails the scenario when there is none.
    QLabel *label(const char *name);
    // The text of the visible label or text field of that name; empty when
    // there is none.
    QString textOf(const char *name);
    // The amount a label shows ("12.5 TMSL", or "Network fee: 0.0000028 TMSL"
    // with its lead-in) in base units.
    std::int64_t amountOf(const char *labelName, const QString &leadIn = {});
    // Rows of the mined-blocks card on the page of that name.
    int minedBlockRows(const char *pageName);
    // Presses "Refresh" on the Wallet page and waits until it shows the chain
    // at this height.
    void refreshWalletAt(std::int64_t height);

    DevnetSession devnet;
    QTemporaryDir profile;

private:
    app::WindowChannel _channel;
    std::unique_ptr<QWidget> _root;
};

// Waits while the application's events run; false when `limit` passes first.
bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit);

// Threads of this process that hash for a mining engine, by the names the
// engines give them.
int hashingThreads();

} // namespace tamsel::e2e
