/*
 * Starts a devnet process on a temporary folder and turns its HTTPS replies into plain values for
 * a scenario. Mining, chain state and faults go through control(), while report() asks the API
 * server, the one the application is pointed at. Both use one probe, built with the certificate
 * file of the running process. A status other than 200 throws, so a scenario does not carry on
 * with a missing answer.
 */
#include "support/devnet_session.h"

#include "wallet/bech32.h"

#include <QRandomGenerator>

#include <stdexcept>

namespace tamsel::e2e {

namespace {

constexpr int kProgramBytes = 20;

// A missing key or a value that is not a string throws, so a reply of another shape is noticed
// here.
std::string text(const nlohmann::json &value, const char *key)
{
    return value.at(key).get<std::string>();
}

} // namespace

DevnetSession::DevnetSession()
{
    // Checked in the body, before the process is made, which is why the process and the probe are
    // held by pointers. The folder is declared ahead of both, so it is removed after they are
    // destroyed.
    if (!_dataDir.isValid())
        throw std::runtime_error("no temporary folder for the devnet's data");
    _dataDirPath = _dataDir.path();
    _devnet = std::make_unique<devnet::testing::DevnetProcess>(
        _dataDirPath, QStringList{QStringLiteral("--pool-difficulty"), QString::fromLatin1(kPoolDifficulty)});
    _probe = std::make_unique<devnet::testing::HttpsProbe>(_devnet->caFile());
}

QString DevnetSession::apiBase() const
{
    return _devnet->api().toString(QUrl::StripTrailingSlash);
}

QString DevnetSession::poolAddress() const
{
    return QString::fromStdString(text(_devnet->announcement(), "pool"));
}

std::int64_t DevnetSession::mine(int blocks, const std::string &address)
{
    nlohmann::json body{{"blocks", blocks}};
    // Without an address the key is left out altogether instead of being sent as an empty string.
    if (!address.empty())
        body["address"] = address;
    return control("/mine", body).at("height").get<std::int64_t>();
}

std::int64_t DevnetSession::height()
{
    return control("/state", nullptr).at("height").get<std::int64_t>();
}

std::vector<std::string> DevnetSession::mempool()
{
    return control("/state", nullptr).at("mempool").get<std::vector<std::string>>();
}

void DevnetSession::fault(const std::string &target, const std::string &kind)
{
    control("/fault", nlohmann::json{{"target", target}, {"kind", kind}, {"times", 0}});
}

AddressReport DevnetSession::report(const std::string &address)
{
    QUrl url = _devnet->api();
    url.setPath("/api/mobile/balance");
    // The address goes into the query unescaped, which suits bech32 text of lower-case letters and
    // digits.
    url.setQuery("address=" + QString::fromStdString(address));
    const devnet::testing::HttpResult result = _probe->get(url);
    if (result.status != 200)
        throw std::runtime_error("the devnet's balance request failed: " + result.body.toStdString()
                                 + result.networkError.toStdString());
    const nlohmann::json reply = result.json();
    AddressReport out;
    out.confirmedSat = reply.at("confirmed_sat").get<std::int64_t>();
    for (const nlohmann::json &coin : reply.at("utxos"))
        out.coins.push_back(ChainCoin{text(coin, "txid"), coin.at("value_sat").get<std::int64_t>(),
                                      coin.at("height").get<std::int64_t>(), coin.at("coinbase").get<bool>()});
    return out;
}

nlohmann::json DevnetSession::control(const QString &path, const nlohmann::json &body)
{
    const QUrl url = devnet::testing::controlUrl(_devnet->control(), path);
    // A null body selects GET and anything else POST, so height() and mempool() pass nullptr to
    // read the state.
    const devnet::testing::HttpResult result = body.is_null() ? _probe->get(url) : _probe->post(url, body);
    if (result.status != 200)
        throw std::runtime_error("the devnet's control request " + path.toStdString() + " failed: "
                                 + result.body.toStdString() + result.networkError.toStdString());
    return result.json();
}

std::string freshAddress()
{
    Bytes program(kProgramBytes);
    for (std::uint8_t &byte : program)
        byte = static_cast<std::uint8_t>(QRandomGenerator::global()->bounded(256));
    return wallet::segwitEncode(program);
}

} // namespace tamsel::e2e
