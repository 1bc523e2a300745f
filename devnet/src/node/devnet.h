// The whole devnet: the chain, the HTTPS API (and the control endpoint in
// test mode), the pool and the blocks it mines itself, wired together.
#pragma once

#include "https/https_server.h"
#include "node/block_producer.h"
#include "node/options.h"
#include "pool/pool_server.h"

#include <QLockFile>
#include <QObject>

#include <memory>
#include <stdexcept>
#include <string>

namespace tamsel::devnet {

// The devnet cannot start; the message says why, as a sentence.
class DevnetStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Devnet : public QObject {
    Q_OBJECT

public:
    // Opens the data folder, loads or makes the chain and the certificate and
    // starts listening. DevnetStartError when any of it fails.
    explicit Devnet(const Options &options, QObject *parent = nullptr);
    ~Devnet() override;

    // One JSON line: where the API and the pool listen and which certificate to trust.
    std::string announcement() const;

    // The same for people: one sentence.
    std::string summary() const;

    // Saves the chain; ChainStoreError when it cannot.
    void save();

    static Bytes sinkScript();

private:
    Options _options;
    std::unique_ptr<QLockFile> _lock;
    std::unique_ptr<Node> _node;
    FaultBoard _faults;
    std::unique_ptr<BlockProducer> _producer;
    std::unique_ptr<ApiService> _api;
    std::unique_ptr<ControlService> _control;
    std::unique_ptr<HttpsServer> _https;
    std::unique_ptr<PoolServer> _pool;
    QString _certificatePath;
    quint16 _apiPort = 0;
    quint16 _poolPort = 0;
};

} // namespace tamsel::devnet
