/*
 * Starts the devnet's parts in the order they depend on each other: folder lock, hash library,
 * chain, certificate, block producer, services, then the listening ports. Known failures on the
 * way are rethrown as DevnetStartError with text for the user. The sink script is derived anew
 * where it is needed, and the ports reported afterwards are those the servers really got.
 */
#include "node/devnet.h"

#include "chain/address.h"
#include "chain/script.h"
#include "pool/pool_job.h"

#include <QDir>

#include <nlohmann/json.hpp>

#include <string_view>

namespace tamsel::devnet {

namespace {

constexpr std::string_view kSinkTag = "tamsel devnet sink: nobody holds this key";
constexpr const char *kChainFileName = "chain.dat";
constexpr const char *kLockFileName = "devnet.lock";

std::unique_ptr<QLockFile> lockDataDir(const QString &dir)
{
    if (!QDir().mkpath(dir))
        throw DevnetStartError("The data folder " + dir.toStdString() + " cannot be made.");
    // mkpath() also succeeds for a folder that already exists, so its permissions are narrowed to
    // the owner as well.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    auto lock = std::make_unique<QLockFile>(QDir(dir).absoluteFilePath(kLockFileName));
    // The lock is held for the whole run, which can be long. With the default of 30 seconds
    // another process could judge it stale by age alone; 0 rules that out.
    lock->setStaleLockTime(0);
    if (!lock->tryLock())
        throw DevnetStartError("Another tamsel-devnet is using the data folder " + dir.toStdString()
                               + "; stop it or choose another folder with --data.");
    return lock;
}

} // namespace

Bytes Devnet::sinkScript()
{
    // Hashing a fixed text gives the same sink in each run, so a saved chain and a new start agree
    // on it. The first 20 of the 32 digest bytes serve as the witness program.
    const Hash256 digest = doubleSha256(ByteSpan(reinterpret_cast<const std::uint8_t *>(kSinkTag.data()), kSinkTag.size()));
    return p2wpkhScriptOf(ByteSpan(digest.data(), 20));
}

Devnet::Devnet(const Options &options, QObject *parent) : QObject(parent), _options(options)
{
    // Taken before the chain file or certificate is touched, so two processes never work on the
    // same folder.
    _lock = lockDataDir(options.dataDir);

    std::shared_ptr<const PowHasher> hasher;
    try {
        hasher = PowHasher::open(options.hashLibrary.toStdString());
    } catch (const HashLibraryError &e) {
        throw DevnetStartError(e.what());
    }

    ChainParams params;
    params.bits = options.bits;
    try {
        _node = std::make_unique<Node>(params, hasher, ChainStore(QDir(options.dataDir).absoluteFilePath(kChainFileName)));
    } catch (const ChainStoreError &e) {
        throw DevnetStartError(std::string(e.what()) + " Move it away to start a new chain.");
    } catch (const BlockRejected &e) {
        throw DevnetStartError("The saved chain does not replay: " + std::string(e.what())
                               + " Move the chain file away to start a new chain.");
    }

    ServerIdentity identity;
    try {
        identity = loadOrCreateIdentity(options.dataDir);
    } catch (const CertificateError &e) {
        throw DevnetStartError(e.what());
    }
    _certificatePath = identity.certificatePath;

    const Bytes sink = sinkScript();
    _producer = std::make_unique<BlockProducer>(*_node, sink);
    _api = std::make_unique<ApiService>(*_node, sink, options.feeRate);
    // A P2WPKH script is 22 bytes: a version, a length and the 20-byte program. Skipping two
    // leaves the program that the address encodes.
    if (options.testMode)
        _control = std::make_unique<ControlService>(*_node, *_producer, _faults, addressForProgram(Bytes(sink.begin() + 2, sink.end())));
    _https = std::make_unique<HttpsServer>(identity, *_api, _faults, _control.get());
    _pool = std::make_unique<PoolServer>(*_node, _faults, sink, options.poolDifficulty);
    try {
        // The real ports are kept, because the options may ask for port 0.
        _apiPort = _https->listen(options.apiPort);
        _poolPort = _pool->listen(options.poolPort);
    } catch (const std::runtime_error &e) {
        throw DevnetStartError(e.what());
    }
    // Comes last, so a start that fails on a port never sets the idle timer going.
    _producer->setIdleInterval(options.blockInterval);
}

Devnet::~Devnet() = default;

std::string Devnet::announcement() const
{
    const std::string api = "https://127.0.0.1:" + std::to_string(_apiPort);
    const Bytes sink = sinkScript();
    // The ordered type keeps the keys in this order. "control" is null outside test mode, so a
    // reader can tell that the endpoint is off.
    nlohmann::ordered_json line{
        {"api", api},
        {"pool", "127.0.0.1:" + std::to_string(_poolPort)},
        {"ca", _certificatePath.toStdString()},
        {"control", _control ? nlohmann::ordered_json(api + "/devnet") : nlohmann::ordered_json(nullptr)},
        {"data", _options.dataDir.toStdString()},
        {"height", _node->chain().height()},
        {"bits", hex32(_options.bits)},
        {"pool_difficulty", _pool->difficulty()},
        {"sink", addressForProgram(Bytes(sink.begin() + 2, sink.end()))},
    };
    return line.dump();
}

std::string Devnet::summary() const
{
    return "chain height " + std::to_string(_node->chain().height()) + " in " + _options.dataDir.toStdString()
        + "; API https://127.0.0.1:" + std::to_string(_apiPort) + ", pool 127.0.0.1:" + std::to_string(_poolPort)
        + "; clients trust " + _certificatePath.toStdString() + (_control ? "; test mode" : "") + ".";
}

void Devnet::save()
{
    _node->saveNow();
}

} // namespace tamsel::devnet
