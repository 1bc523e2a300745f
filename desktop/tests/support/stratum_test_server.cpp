/*
 * Plays the pool side of a Stratum connection on localhost, driven by the test's own event loop.
 * Lines read from a socket are recorded, answered according to the settings, and then announced
 * through requestReceived. For a submitted share the server rebuilds the coinbase and header from
 * the stored job and hashes the header itself. Jobs and difficulty should be sent through the
 * class's own methods or authorize settings, since _jobs and _difficulty are what shares are
 * judged against. waitUntil() and spin() keep the event loop turning while a test waits.
 */
#include "stratum_test_server.h"

#include "mining/stratum/wire.h"
#include "native/yespower.h"
#include "wallet/bech32.h"
#include "wallet/crypto_utils.h"
#include "wallet/hex.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace tamsel::testing {

namespace {

std::string toHex(const Bytes &bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

Bytes fromHex(const std::string &text)
{
    std::optional<Bytes> bytes = wallet::decodeHex(text);
    if (!bytes)
        throw std::invalid_argument("not hex");
    return std::move(*bytes);
}

void appendLe(Bytes &out, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void append(Bytes &out, const Bytes &more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// The BIP34 push of a block height.
Bytes heightPush(std::int64_t height)
{
    if (height == 0)
        return {0x00};
    if (height >= 1 && height <= 16)
        return {static_cast<std::uint8_t>(0x50 + height)};
    Bytes number;
    for (auto h = static_cast<std::uint64_t>(height); h != 0; h >>= 8)
        number.push_back(static_cast<std::uint8_t>(h));
    // The top bit of a script number is its sign, so a number that ends with it set gets a zero
    // byte: 128 becomes 02 80 00, while 1234 needs none and becomes 02 d2 04.
    if (number.back() & 0x80)
        number.push_back(0x00);
    Bytes push{static_cast<std::uint8_t>(number.size())};
    append(push, number);
    return push;
}

// The header as the pool itself lays it out from what it sent and what came back.
Bytes rebuildHeader(const PoolJob &job, const Bytes &coinbase, const std::string &nonceHex)
{
    Bytes root = wallet::sha256d(coinbase);
    for (const auto &step : job.merkleBranchHex) {
        Bytes joined = root;
        append(joined, fromHex(step));
        root = wallet::sha256d(joined);
    }
    const Bytes version = fromHex(job.versionHex);
    const Bytes prev = fromHex(job.prevHashHex);
    const Bytes time = fromHex(job.ntimeHex);
    const Bytes bits = fromHex(job.nbitsHex);
    Bytes header;
    header.insert(header.end(), version.rbegin(), version.rend());
    // The previous hash is sent with each 4-byte word reversed, so word 0 is written from prev[3]
    // down to prev[0] and the words keep their order.
    for (std::size_t word = 0; word < 8; ++word)
        for (std::size_t k = 0; k < 4; ++k)
            header.push_back(prev[4 * word + 3 - k]);
    append(header, root);
    header.insert(header.end(), time.rbegin(), time.rend());
    header.insert(header.end(), bits.rbegin(), bits.rend());
    // The submitted nonce is already little-endian, so it goes in without being reversed.
    append(header, fromHex(nonceHex));
    return header;
}

} // namespace

// Cuts the transaction where the extranonce belongs: coinb1 ends after the height push and coinb2
// begins at the sequence.
CoinbaseHalves coinbaseHalves(std::int64_t height, const std::vector<TestOutput> &outputs, std::size_t extranonceSize)
{
    const Bytes push = heightPush(height);
    CoinbaseHalves halves;
    Bytes &b1 = halves.coinb1;
    appendLe(b1, 1, 4);              // version
    b1.push_back(0x01);              // one input
    b1.insert(b1.end(), 32, 0x00);   // null outpoint
    appendLe(b1, 0xFFFFFFFF, 4);
    // The length counts the extranonce that is not yet there; a miner that adds a different number
    // of bytes shifts every field after it. A single byte is a valid length only up to 252.
    b1.push_back(static_cast<std::uint8_t>(push.size() + extranonceSize));
    append(b1, push);

    Bytes &b2 = halves.coinb2;
    appendLe(b2, 0xFFFFFFFF, 4);     // sequence
    b2.push_back(static_cast<std::uint8_t>(outputs.size()));
    for (const auto &output : outputs) {
        appendLe(b2, static_cast<std::uint64_t>(output.value), 8);
        b2.push_back(static_cast<std::uint8_t>(output.script.size()));
        append(b2, output.script);
    }
    appendLe(b2, 0, 4);              // lock time
    return halves;
}

nlohmann::json PoolJob::notifyParams() const
{
    return nlohmann::json::array({jobId, prevHashHex, toHex(coinbase.coinb1), toHex(coinbase.coinb2),
                                  merkleBranchHex, versionHex, nbitsHex, ntimeHex, cleanJobs});
}

StratumTestServer::StratumTestServer(QObject *parent) : QObject(parent)
{
    connect(&_server, &QTcpServer::newConnection, this, &StratumTestServer::_onConnection);
}

// Connections are closed while the members still exist, because a disconnected signal can fire at
// once and its handler uses _buffers.
StratumTestServer::~StratumTestServer()
{
    closeConnections();
}

void StratumTestServer::listen(quint16 port)
{
    if (!_server.listen(QHostAddress::LocalHost, port))
        throw std::runtime_error("the test pool cannot listen: " + _server.errorString().toStdString());
    // Keeps the port the system chose when 0 was asked for; it stays in _port after
    // stopListening(), so a test can listen on it again.
    _port = _server.serverPort();
}

void StratumTestServer::stopListening()
{
    _server.close();
}

stratum::PoolEndpoint StratumTestServer::endpoint() const
{
    return stratum::PoolEndpoint{"127.0.0.1", _port};
}

void StratumTestServer::_onConnection()
{
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        _connectionTimes.push_back(Clock::now());
        // A dropped connection is still entered in _connectionTimes, so the gaps between attempts
        // can be measured, but it does not enter _sockets.
        if (dropNextConnections > 0) {
            --dropNextConnections;
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        _sockets.emplace_back(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onReadable(socket); });
        // The partial line goes with the connection, and deletion is left to the event loop
        // because the socket is still emitting its signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _buffers.erase(socket);
            socket->deleteLater();
        });
    }
}

int StratumTestServer::openConnections() const
{
    return static_cast<int>(std::count_if(_sockets.begin(), _sockets.end(), [](const QPointer<QTcpSocket> &s) {
        return s && s->state() == QAbstractSocket::ConnectedState;
    }));
}

std::vector<nlohmann::json> StratumTestServer::requests(const std::string &method) const
{
    std::vector<nlohmann::json> found;
    for (const auto &request : _requests)
        if (request.value("method", "") == method)
            found.push_back(request);
    return found;
}

void StratumTestServer::_onReadable(QTcpSocket *socket)
{
    // Data arrives in arbitrary pieces: an unfinished line waits here for the next read, and
    // several lines in one read are handled in order.
    QByteArray &buffer = _buffers[socket];
    buffer += socket->readAll();
    qsizetype lineFeed = 0;
    while ((lineFeed = buffer.indexOf('\n')) >= 0) {
        const QByteArray line = buffer.left(lineFeed);
        buffer.remove(0, lineFeed + 1);
        _requestLines.push_back(line.toStdString());
        const auto request = nlohmann::json::parse(line.toStdString());
        _requests.push_back(request);
        _handle(socket, request);
        // Comes after recording and answering, so a listener finds the request in requests() and
        // any immediate reply already written.
        emit requestReceived(QString::fromStdString(request.value("method", "")));
    }
}

void StratumTestServer::_handle(QTcpSocket *socket, const nlohmann::json &request)
{
    const std::string method = request.value("method", "");
    const nlohmann::json id = request.value("id", nlohmann::json());
    if (method == "mining.subscribe") {
        if (!answerSubscribe)
            return;
        // A preset line replaces the whole answer, which lets a test send malformed ones; the
        // first {id} in it becomes the request's id as JSON.
        if (subscribeReplyLine) {
            std::string line = *subscribeReplyLine;
            const auto at = line.find("{id}");
            if (at != std::string::npos)
                line.replace(at, 4, id.dump());
            _write(socket, QByteArray::fromStdString(line + "\n"));
            return;
        }
        const nlohmann::json subscriptions = nlohmann::json::array(
            {nlohmann::json::array({"mining.set_difficulty", "1"}), nlohmann::json::array({"mining.notify", "1"})});
        _reply(socket, id, nlohmann::json::array({subscriptions, extranonce1Hex, extranonce2Size}));
    } else if (method == "mining.authorize") {
        if (!answerAuthorize)
            return;
        _reply(socket, id, authorizeResult, authorizeError);
        // Only a JSON true counts as authorised; after anything else neither difficulty nor job
        // follows.
        if (authorizeResult != true)
            return;
        if (difficultyOnAuthorize) {
            // Difficulty goes out before the job, and _difficulty is set so that shares are judged
            // by the value just sent.
            _difficulty = *difficultyOnAuthorize;
            const nlohmann::json message{{"id", nullptr}, {"method", "mining.set_difficulty"},
                                         {"params", nlohmann::json::array({_difficulty})}};
            _write(socket, QByteArray::fromStdString(message.dump() + "\n"));
        }
        if (jobOnAuthorize) {
            _jobs[jobOnAuthorize->jobId] = *jobOnAuthorize;
            const nlohmann::json message{
                {"id", nullptr}, {"method", "mining.notify"}, {"params", jobOnAuthorize->notifyParams()}};
            _write(socket, QByteArray::fromStdString(message.dump() + "\n"));
        }
    } else if (method == "mining.submit") {
        const ReceivedShare share = _judge(request.value("params", nlohmann::json::array()));
        _shares.push_back(share);
        // The setting changes the reply alone: the share just stored keeps its own verdict, even
        // when an accept or reject is forced.
        switch (submitAnswer) {
        case SubmitAnswer::byHash:
            if (share.meetsShareTarget)
                _reply(socket, id, true);
            else
                _reply(socket, id, false, rejectError);
            break;
        case SubmitAnswer::accept:
            _reply(socket, id, true);
            break;
        case SubmitAnswer::reject:
            _reply(socket, id, false, rejectError);
            break;
        case SubmitAnswer::hold:
            _held.push_back(Held{socket, id});
            break;
        }
    }
}

void StratumTestServer::answerHeldSubmits(bool accept)
{
    // The list is emptied first, so submits held from now on wait for the next call.
    auto held = std::exchange(_held, {});
    for (auto &entry : held) {
        if (!entry.socket)
            continue;
        if (accept)
            _reply(entry.socket, entry.id, true);
        else
            _reply(entry.socket, entry.id, false, rejectError);
    }
}

ReceivedShare StratumTestServer::_judge(const nlohmann::json &params)
{
    ReceivedShare share;
    if (!params.is_array() || params.size() != 5)
        return share;
    share.worker = params[0].get<std::string>();
    share.jobId = params[1].get<std::string>();
    share.extranonce2Hex = params[2].get<std::string>();
    share.ntimeHex = params[3].get<std::string>();
    share.nonceHex = params[4].get<std::string>();
    const auto job = _jobs.find(share.jobId);
    // An unknown job or a nonce that is not 8 digits ends here, before knownJob is set, with the
    // raw fields kept for the test to read. _meets() relies on the 4 nonce bytes at offset 76,
    // which 8 digits supply.
    if (job == _jobs.end() || share.nonceHex.size() != 8)
        return share;
    share.knownJob = true;
    Bytes coinbase = job->second.coinbase.coinb1;
    append(coinbase, fromHex(extranonce1Hex));
    append(coinbase, fromHex(share.extranonce2Hex));
    append(coinbase, job->second.coinbase.coinb2);
    Bytes id = wallet::sha256d(coinbase);
    // Transaction ids are shown with the hash bytes reversed; the merkle root below starts from
    // the unreversed hash.
    std::reverse(id.begin(), id.end());
    share.coinbaseTxid = toHex(id);
    const Bytes header = rebuildHeader(job->second, coinbase, share.nonceHex);
    share.meetsShareTarget = _meets(header, stratum::targetToBe32(stratum::shareTarget(_difficulty)));
    const Bytes bits = fromHex(job->second.nbitsHex);
    const auto nbits = (std::uint32_t{bits[0]} << 24) | (std::uint32_t{bits[1]} << 16) | (std::uint32_t{bits[2]} << 8)
                       | std::uint32_t{bits[3]};
    share.meetsNetworkTarget = _meets(header, stratum::targetToBe32(stratum::targetFromNbits(nbits)));
    return share;
}

// Hashes just one nonce, the one already in the header, so found() answers whether that hash meets
// the target. The library is opened at the first check, so a server that judges no share does not
// load it here.
bool StratumTestServer::_meets(const Bytes &header, const Bytes &target)
{
    if (!_hasher)
        _hasher = std::make_unique<native::Yespower>(native::Yespower::open(hashingLibraryPath()));
    const std::uint32_t nonce = std::uint32_t{header[76]} | (std::uint32_t{header[77]} << 8)
                                | (std::uint32_t{header[78]} << 16) | (std::uint32_t{header[79]} << 24);
    return _hasher->mine(header, target, nonce, 1).found();
}

void StratumTestServer::notify(const PoolJob &job)
{
    // A job sent again under the same id replaces the stored one, and later shares are judged
    // against the new contents.
    _jobs[job.jobId] = job;
    const nlohmann::json message{{"id", nullptr}, {"method", "mining.notify"}, {"params", job.notifyParams()}};
    sendLine(message.dump());
}

void StratumTestServer::setDifficulty(double difficulty)
{
    // Takes effect at once, so a share mined on the old target but received later is judged by the
    // new one.
    _difficulty = difficulty;
    const nlohmann::json message{
        {"id", nullptr}, {"method", "mining.set_difficulty"}, {"params", nlohmann::json::array({difficulty})}};
    sendLine(message.dump());
}

void StratumTestServer::sendLine(const std::string &line)
{
    sendRaw(QByteArray::fromStdString(line + "\n"));
}

void StratumTestServer::sendRaw(const QByteArray &bytes)
{
    for (const auto &socket : _sockets)
        if (socket)
            _write(socket, bytes);
}

void StratumTestServer::sendRawAndFallSilent(const QByteArray &bytes)
{
    // The bytes must go out first, since _write() drops everything for a silent socket. The
    // connection stays open and its requests are still recorded.
    sendRaw(bytes);
    for (const auto &socket : _sockets)
        if (socket)
            _silent.emplace_back(socket);
}

// The listener is untouched, so clients can connect again; stopListening() ends that.
void StratumTestServer::closeConnections()
{
    for (const auto &socket : _sockets)
        if (socket)
            socket->disconnectFromHost();
    _sockets.clear();
}

void StratumTestServer::_reply(QTcpSocket *socket, const nlohmann::json &id, const nlohmann::json &result,
                               const nlohmann::json &error)
{
    const nlohmann::json message{{"id", id}, {"result", result}, {"error", error}};
    _write(socket, QByteArray::fromStdString(message.dump() + "\n"));
}

void StratumTestServer::_write(QTcpSocket *socket, const QByteArray &bytes)
{
    if (socket->state() != QAbstractSocket::ConnectedState
        || std::find(_silent.begin(), _silent.end(), socket) != _silent.end())
        return;
    socket->write(bytes);
    socket->flush();
}

// Turns the event loop while it waits, so sockets, timers and queued signals are served. done() is
// called repeatedly, about every 2 ms, and must bear that.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    if (done())
        return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(2ms);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || std::chrono::steady_clock::now() >= deadline)
            loop.quit();
    });
    tick.start();
    loop.exec();
    // Asked once more, so a condition that holds at the deadline still counts as met.
    return done();
}

void spin(std::chrono::milliseconds duration)
{
    const auto until = std::chrono::steady_clock::now() + duration;
    // The extra second keeps the timeout from ending the wait before the requested duration has
    // passed.
    waitUntil([until] { return std::chrono::steady_clock::now() >= until; }, duration + 1s);
}

std::string testAddress(std::uint8_t seed)
{
    return wallet::segwitEncode(Bytes(20, seed));
}

std::string hashingLibraryPath()
{
    return native::resolveHostLibrary();
}

} // namespace tamsel::testing
