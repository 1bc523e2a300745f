// Stand-ins for the objects the screens talk to, with the knobs tests need:
// scripted failures, and reads that answer only when the test lets them.
#pragma once

#include "app/miner_control.h"
#include "app/settings_store.h"
#include "app/wallet_storage.h"
#include "wallet/bip39.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QObject>
#include <QTimer>

#include <map>
#include <stdexcept>
#include <string>

namespace tamsel::testing {

// The public BIP39 test phrase: a throw-away wallet nobody uses.
inline constexpr char kTestPhrase[] =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// A miner reduced to flags: `mining` is what running() reports, and tests set it directly. stop()
// clears it only after a timer, so stopCalls and stopFinished together tell a stop that was merely
// begun from one that ran to its end. disposeAsync() ends the mining at once and touches neither
// of them.
class FakeMiner : public app::MinerControl {
public:
    bool mining = false;
    int stopCalls = 0;
    bool stopFinished = false;
    bool disposed = false;

    bool running() const override { return mining; }
    QCoro::Task<> stop() override
    {
        ++stopCalls;
        // Stopping takes a moment: whoever waits for it must really wait.
        QTimer timer;
        // The timer lives in the coroutine across the wait. It fires only while an event loop
        // runs; without one the lines after co_await are never reached.
        timer.setSingleShot(true);
        timer.start(20);
        co_await timer;
        mining = false;
        stopFinished = true;
    }
    QCoro::Task<> load() override { co_return; }
    void disposeAsync() override
    {
        disposed = true;
        mining = false;
        // The object stays alive until the event loop handles the deferred delete, so `disposed`
        // can be read only up to then.
        deleteLater();
    }
    void findBlock() { emit foundBlocksChanged(); }
};

// A wallet store in memory: one stored phrase or none, and scripted failures.
class FakeStorage : public app::WalletStorage {
public:
    std::optional<std::string> stored;
    bool corrupt = false;       // load raises WalletCorruptError
    bool unreadable = false;    // load raises a file-system error
    bool saveFails = false;     // create and restore fail after the phrase check
    bool wipeFails = false;
    int loads = 0;
    int wipes = 0;

    // The failure flags are checked before `stored`, so a test can keep a phrase in place behind a
    // failure and let it through later by clearing the flag. Failing calls are counted too. No
    // flag and no phrase is an ordinary first start: nullopt, not an error.
    std::optional<wallet::Wallet> load() override
    {
        ++loads;
        if (unreadable)
            throw std::runtime_error("the wallet file is in use by another program");
        if (corrupt)
            throw app::WalletCorruptError("decrypted data is not a valid recovery phrase");
        if (!stored)
            return std::nullopt;
        return wallet::Wallet::fromMnemonic(*stored);
    }
    wallet::Wallet create() override
    {
        if (saveFails)
            throw std::runtime_error("CryptProtectData failed");
        stored = wallet::generateMnemonic();
        // The new wallet takes the damaged one's place; with the flag still set the next load()
        // would throw.
        corrupt = false;
        return wallet::Wallet::fromMnemonic(*stored);
    }
    // The phrase is checked before the save failure, so a bad phrase raises InvalidPhraseError
    // even with saveFails set. What gets stored is the normalized phrase, not the typed text.
    wallet::Wallet restore(const std::string &typed) override
    {
        const std::string phrase = wallet::normalizeMnemonic(typed);
        if (!wallet::validateMnemonic(phrase))
            throw app::InvalidPhraseError("not a valid recovery phrase");
        if (saveFails)
            throw std::runtime_error("CryptProtectData failed");
        stored = phrase;
        corrupt = false;
        return wallet::Wallet::fromMnemonic(phrase);
    }
    void wipe() override
    {
        ++wipes;
        if (wipeFails)
            throw std::runtime_error("the wallet file could not be deleted");
        stored.reset();
    }
};

// Settings in memory. While `held` is set, reads wait until release().
class FakeSettings : public QObject, public app::SettingsStore {
    Q_OBJECT
public:
    std::map<std::string, std::string> values;
    app::MiningTarget target = app::MiningTarget::automatic;
    bool held = false;
    bool writeFails = false;
    int writes = 0;

    void release()
    {
        // Cleared before the signal, so a further read begun by a woken reader goes straight
        // through.
        held = false;
        emit released();
    }

    QCoro::Task<app::MiningTarget> minerTarget() override
    {
        co_await waitIfHeld();
        // Read after the wait, so a target changed while the read was held is the one returned.
        co_return target;
    }
    QCoro::Task<> setMinerTarget(app::MiningTarget value) override
    {
        co_await write();
        target = value;
    }
    QCoro::Task<std::string> poolUrl() override { co_return co_await read("miner.poolUrl"); }
    QCoro::Task<> setPoolUrl(std::string value) override
    {
        co_await write();
        values["miner.poolUrl"] = value;
    }
    QCoro::Task<std::string> apiBase() override { co_return co_await read("miner.apiBase"); }
    QCoro::Task<> setApiBase(std::string value) override
    {
        co_await write();
        values["miner.apiBase"] = value;
    }
    QCoro::Task<void> reload() override { co_return; }
    QCoro::Task<std::optional<std::string>> getText(std::string key) override
    {
        auto it = values.find(key);
        // A missing key is nullopt here, while read() turns it into an empty string.
        co_return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    QCoro::Task<void> setText(std::string key, std::string value) override
    {
        co_await write();
        values[key] = value;
    }

signals:
    void released();

private:
    QCoro::Task<> waitIfHeld()
    {
        if (held)
            co_await qCoro(this, &FakeSettings::released);
    }
    QCoro::Task<std::string> read(std::string key)
    {
        co_await waitIfHeld();
        auto it = values.find(key);
        co_return it == values.end() ? std::string() : it->second;
    }
    // Setters await this before they change anything, so a failed write leaves the old value in
    // place and still counts in `writes`.
    QCoro::Task<> write()
    {
        ++writes;
        if (writeFails)
            throw std::runtime_error("disk full");
        // Makes this function a coroutine, so the error above is raised where the task is awaited,
        // not at the call.
        co_return;
    }
};

} // namespace tamsel::testing
