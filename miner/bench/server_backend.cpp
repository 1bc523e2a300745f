/*
 * Serves mining work from an HTTPS test server inside the process, for an engine that mines
 * direct. One counter gives each reply its own work id and extra nonce: the first request gets
 * bench-1 and 1.
 */
#include "backends.h"

#include "api/tls_trust.h"
#include "https_test_server.h"
#include "work_fixture.h"

namespace tamsel::bench {

namespace {

class ServerBackend : public Backend {
public:
    ServerBackend()
    {
        // The server presents a certificate from _certificates, so its CA must be known before a
        // client connects.
        api::TlsTrust::addExtraCaCertificate(_certificates.caFile());
        _server.setHandler("/api/mobile/work", [this](const auto &) {
            testing::WorkParts parts;
            const int n = ++_served;
            parts.workId = "bench-" + std::to_string(n);
            parts.coinbase.extraNonce = static_cast<std::uint32_t>(n);
            parts.targetHex = std::string(64, '0'); // no hash meets it
            return testing::ScriptedReply::json(200, testing::workJson(testing::makeWork(parts)).dump());
        });
    }

    std::string address() const override { return testing::testWalletAddress(); }
    mining::MiningTarget target() const override { return mining::MiningTarget::direct; }
    std::string apiBase() const override { return _server.baseUrl(); }

private:
    testing::TestCertificates _certificates;
    // Must stay below _certificates: members are built in declaration order, and this one is
    // constructed from it.
    testing::HttpsTestServer _server{_certificates};
    int _served = 0;
};

} // namespace

std::unique_ptr<Backend> makeServerBackend()
{
    return std::make_unique<ServerBackend>();
}

} // namespace tamsel::bench
