/*
 * Cuts the socket's bytes into lines, runs each as one JSON request and answers it with a line of
 * its own. Subscribe and authorize may come in either order: the one that completes the pair sends
 * the difficulty and then the first job. Jobs sent to the miner stay in `_jobs`, where submit
 * looks them up to rebuild the header, judge the hash and hand a found block to the node. Output
 * goes through writeLine, which applies the delay fault and falls silent once closing has begun.
 * However the connection ends, `finished` is emitted once.
 */
#include "pool/pool_session.h"

#include "chain/address.h"
#include "pool/share_target.h"

#include <QTextStream>

#include <algorithm>

namespace tamsel::devnet {

namespace {

// Error codes of the usual Stratum v1 pools.
constexpr int kErrOther = 20;
constexpr int kErrJobNotFound = 21;
constexpr int kErrDuplicate = 22;
constexpr int kErrLowDifficulty = 23;
constexpr int kErrUnauthorized = 24;
constexpr int kErrNotSubscribed = 25;

constexpr const char *kGarbageLine = "this line is not JSON";

// `size` counts bytes, so a 4-byte nonce means 8 hex digits. A value that is no string, is not hex
// or has the wrong length gives nullopt alike, which lets the caller answer with one error.
std::optional<Bytes> hexOfSize(const nlohmann::json &value, std::size_t size)
{
    if (!value.is_string())
        return std::nullopt;
    auto bytes = parseHex(value.get<std::string>());
    if (!bytes || bytes->size() != size)
        return std::nullopt;
    return bytes;
}

} // namespace

PoolSession::PoolSession(QTcpSocket *socket, PoolContext &context, Extranonce1 extranonce1, QObject *parent)
    : QObject(parent), _context(context), _socket(socket), _extranonce1(extranonce1)
{
    // The session becomes the socket's parent and deletes it with itself. `_socket` is a QPointer,
    // so it turns null if the socket goes first.
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, &PoolSession::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &PoolSession::finish);
    _loginTimer.setSingleShot(true);
    _loginTimer.setInterval(kLoginTimeout);
    connect(&_loginTimer, &QTimer::timeout, this, &PoolSession::close);
    // The clock runs from the moment of connection. Subscribing does not stop it; a successful
    // authorize does.
    _loginTimer.start();
}

void PoolSession::onReadyRead()
{
    while (_socket && !_closing && _socket->bytesAvailable() > 0) {
        _buffer += _socket->read(kMaxLineBytes);
        // handleLine can close the session, so `_closing` is checked again before the next line;
        // lines already buffered behind it are then ignored.
        for (qsizetype end = _buffer.indexOf('\n'); end >= 0 && !_closing; end = _buffer.indexOf('\n')) {
            const QByteArray line = _buffer.left(end).trimmed();
            _buffer.remove(0, end + 1);
            if (!line.isEmpty())
                handleLine(line.toStdString());
        }
        // Measured after the complete lines are taken out, so a burst of many short requests
        // passes and only an unfinished line longer than 16 KiB ends the session.
        if (_buffer.size() > kMaxLineBytes) {
            close();
            return;
        }
    }
}

void PoolSession::handleLine(const std::string &line)
{
    // The last argument turns exceptions off: bad JSON comes back as a discarded value.
    const nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        replyError(nullptr, kErrOther, "Each line must be one JSON object.");
        return;
    }
    // Reading a missing key of a const object with `[]` is undefined, hence the `contains` checks.
    // Without an id the answer carries null.
    const nlohmann::json id = message.contains("id") ? message["id"] : nlohmann::json(nullptr);
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string()) {
        replyError(id, kErrOther, "The request has no method.");
        return;
    }
    // Missing parameters count as an empty array, so the handlers must check the size before they
    // index.
    nlohmann::json params = message.contains("params") ? message["params"] : nlohmann::json::array();
    if (!params.is_array()) {
        replyError(id, kErrOther, "The parameters must be an array.");
        return;
    }
    const std::string name = method->get<std::string>();
    if (name == "mining.subscribe")
        subscribe(id);
    else if (name == "mining.authorize")
        authorize(id, params);
    else if (name == "mining.submit")
        submit(id, params);
    else if (name == "mining.extranonce.subscribe")
        reply(id, true);
    else
        replyError(id, kErrOther, "Unknown method " + name + ".");
}

void PoolSession::subscribe(const nlohmann::json &id)
{
    _subscribed = true;
    const std::string subscription = toHex(_extranonce1);
    // The result holds the subscriptions, extranonce1 and the size of extranonce2. It has to go
    // out before any job, because the miner needs these to build the coinbase.
    reply(id, nlohmann::json::array({nlohmann::json::array({nlohmann::json::array({"mining.set_difficulty", subscription}),
                                                            nlohmann::json::array({"mining.notify", subscription})}),
                                     toHex(_extranonce1), kExtranonce2Bytes}));
    if (_address) {
        sendDifficulty();
        sendJob(true);
    }
}

void PoolSession::authorize(const nlohmann::json &id, const nlohmann::json &params)
{
    std::optional<Bytes> script;
    if (!params.empty() && params[0].is_string())
        script = scriptForAddress(params[0].get<std::string>());
    if (!script) {
        // A refusal here has `false` as its result where replyError sends null. The connection
        // stays open and the login timer keeps running, so the miner can try another address until
        // it fires.
        writeLine(nlohmann::json{{"id", id},
                                 {"result", false},
                                 {"error", {kErrUnauthorized, "The user name must be the snk1 address to pay.", nullptr}}}
                      .dump());
        return;
    }
    // Kept as the text the miner sent, since submit compares the worker name with it character for
    // character.
    _address = params[0].get<std::string>();
    _payoutScript = *script;
    _loginTimer.stop();
    // Taken before the reply, so a delay fault already holds back the answer to this request.
    _fault = _context.faults.take(FaultTarget::pool);
    reply(id, true);
    if (_fault && _fault->kind == FaultKind::disconnect) {
        close();
        return;
    }
    if (_subscribed) {
        sendDifficulty();
        sendJob(true);
    }
}

// Shares are judged by `_context.shareTarget`, not by this number, so the two must stand for the
// same difficulty.
void PoolSession::sendDifficulty()
{
    writeLine(nlohmann::json{{"id", nullptr}, {"method", "mining.set_difficulty"}, {"params", {_context.difficulty}}}.dump());
}

// Does nothing until the miner has both subscribed and authorized, so a caller need not know how
// far the login has come.
void PoolSession::sendJob(bool clean)
{
    if (!_subscribed || !_address || !_socket)
        return;
    if (_fault && _fault->kind == FaultKind::noNotify)
        return;
    if (_fault && _fault->kind == FaultKind::garbage) {
        writeLine(kGarbageLine);
        return;
    }
    BlockTemplate tpl = _context.node.makeTemplate(_payoutScript);
    if (_fault && _fault->kind == FaultKind::foreignPayout)
        tpl.divert(_context.sinkScript, kDivertedSat);
    // The counter is shared by the pool's sessions, so two miners never hold jobs with the same
    // id.
    const std::string id = std::to_string(++_context.lastJobId);
    // The share keys can go with the jobs: a share for a dropped job is refused as stale before
    // the duplicate check is reached.
    if (clean) {
        _jobs.clear();
        _seenShares.clear();
    }
    _jobs.emplace_back(id, std::move(tpl));
    // With 8 jobs kept, a ninth pushes out the oldest, and shares for that one are answered as
    // stale.
    while (_jobs.size() > kJobsKept)
        _jobs.pop_front();
    nlohmann::json params = _jobs.back().notifyParams(clean);
    if (_fault && _fault->kind == FaultKind::malformed)
        params[5] = "2000000"; // an odd-length version
    writeLine(nlohmann::json{{"id", nullptr}, {"method", "mining.notify"}, {"params", params}}.dump());
}

// The checks run in a fixed order and the first that fails decides the error. Hashing comes last,
// so a malformed, stale or repeated share costs no hash.
void PoolSession::submit(const nlohmann::json &id, const nlohmann::json &params)
{
    if (!_subscribed) {
        replyError(id, kErrNotSubscribed, "Not subscribed.");
        return;
    }
    if (!_address || params.empty() || !params[0].is_string() || params[0].get<std::string>() != *_address) {
        replyError(id, kErrUnauthorized, "Unauthorized worker.");
        return;
    }
    if (params.size() < 5 || !params[1].is_string()) {
        replyError(id, kErrOther, "mining.submit takes worker, job id, extranonce2, ntime and nonce.");
        return;
    }
    const std::string jobId = params[1].get<std::string>();
    const auto job = std::find_if(_jobs.begin(), _jobs.end(), [&jobId](const PoolJob &j) { return j.id == jobId; });
    if (job == _jobs.end()) {
        replyError(id, kErrJobNotFound, "Job not found (stale).");
        return;
    }
    const auto extranonce2 = hexOfSize(params[2], kExtranonce2Bytes);
    if (!extranonce2) {
        replyError(id, kErrOther, "Incorrect size of extranonce2.");
        return;
    }
    // The time must be the job's own text; a miner cannot vary it to widen its search.
    if (!params[3].is_string() || params[3].get<std::string>() != job->ntimeHex()) {
        replyError(id, kErrOther, "ntime does not match the job.");
        return;
    }
    const auto nonceBytes = hexOfSize(params[4], 4);
    if (!nonceBytes) {
        replyError(id, kErrOther, "The nonce must be 8 hex digits.");
        return;
    }
    // Built from the parsed bytes, so different spellings of the same hex give one key. The time
    // is left out because a job accepts only one.
    const std::string shareKey = jobId + ":" + toHex(*extranonce2) + ":" + toHex(*nonceBytes);
    if (_seenShares.count(shareKey)) {
        replyError(id, kErrDuplicate, "Duplicate share.");
        return;
    }
    const std::uint32_t nonce = ByteReader(*nonceBytes).le32();
    const HeaderBytes header = job->header(_extranonce1, *extranonce2, nonce);
    const Hash256 hash = _context.node.hasher().hash(header);
    if (!hashMeetsTarget(hash, _context.shareTarget)) {
        replyError(id, kErrLowDifficulty, "Low difficulty share.");
        return;
    }
    // Only shares that met the target are remembered; a weak one sent twice is called low
    // difficulty both times.
    _seenShares.insert(shareKey);
    // The block is built while `job` is still valid: accepting it can lead to a clean job, which
    // empties `_jobs`.
    std::optional<Block> found;
    if (hashMeetsTarget(hash, _context.node.chain().target()))
        found = job->block(_extranonce1, *extranonce2, nonce);
    // The answer goes out before the block is handed over, so the miner sees it ahead of the job
    // that follows. If the node then refuses the block, the share still counts as accepted.
    reply(id, true);
    if (found) {
        // A new tip sends every miner a new job, this one included.
        try {
            _context.node.acceptBlock(*found, Node::Source::pool);
        } catch (const BlockRejected &e) {
            QTextStream(stderr) << "tamsel-devnet: a pool block was refused: " << e.what() << "\n";
        }
    }
}

void PoolSession::reply(const nlohmann::json &id, const nlohmann::json &result)
{
    writeLine(nlohmann::json{{"id", id}, {"result", result}, {"error", nullptr}}.dump());
}

void PoolSession::replyError(const nlohmann::json &id, int code, const std::string &message)
{
    writeLine(nlohmann::json{{"id", id}, {"result", nullptr}, {"error", {code, message, nullptr}}}.dump());
}

void PoolSession::writeLine(const std::string &line)
{
    if (!_socket || _closing)
        return;
    const QByteArray bytes = QByteArray::fromStdString(line + "\n");
    if (_fault && _fault->kind == FaultKind::delay && _fault->delay.count() > 0) {
        // The lambda holds its own QPointer, so a socket deleted in the meantime is skipped, and
        // with `this` as context the timer is dropped together with the session.
        QTimer::singleShot(_fault->delay, this, [socket = _socket, bytes] {
            if (socket)
                socket->write(bytes);
        });
        return;
    }
    _socket->write(bytes);
}

void PoolSession::close()
{
    // Set first, so that nothing more is read or queued while the socket winds down.
    _closing = true;
    _loginTimer.stop();
    // A socket that is already unconnected will not emit `disconnected`, so the session has to
    // finish itself.
    if (!_socket || _socket->state() == QAbstractSocket::UnconnectedState) {
        finish();
        return;
    }
    // What was written still goes out; `disconnected` then finishes the session.
    _socket->disconnectFromHost();
    if (_socket && _socket->state() == QAbstractSocket::UnconnectedState) {
        finish();
        return;
    }
    QTimer::singleShot(kCloseTimeout, this, [this] {
        if (_socket)
            _socket->abort();
        finish();
    });
}

// The socket's signal, close() and the close timer can each get here, sometimes one after another;
// the flag lets only the first emit.
void PoolSession::finish()
{
    if (_finished)
        return;
    _finished = true;
    emit finished();
}

} // namespace tamsel::devnet
