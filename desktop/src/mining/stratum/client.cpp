/*
 * Talks newline-delimited JSON with a mining pool over one TCP socket. connect() opens the socket,
 * subscribes and then authorizes; each request goes through _call(), which parks a Deferred in
 * _pending under its id until _handleLine() finds the reply, the timer fires or close() fails it.
 * Messages that answer no pending request are checked for jobs and difficulties, which are
 * broadcast to listeners. Closing is final: close() sets _closed before it tears anything down, so
 * later events and calls find the client ended.
 */
#include "mining/stratum/client.h"

#include "app/version.h"
#include "mining/work_check.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace tamsel::stratum {

namespace {

constexpr const char *kClosedText = "the connection was closed";

std::string toStd(const QString &text)
{
    return text.toUtf8().toStdString();
}

std::string requestLine(std::int64_t id, const std::string &method, const nlohmann::json &params)
{
    // Keys in the order id, method, params; compact, one line.
    const auto dump = [](const nlohmann::json &value) {
        // With the replace handler, bytes that are not valid UTF-8 become U+FFFD instead of making
        // dump() throw.
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    return "{\"id\":" + std::to_string(id) + ",\"method\":" + dump(method) + ",\"params\":" + dump(params) + "}\n";
}

// Yields nothing for a missing, null, text or fractional id, so such a message is never taken for
// a reply.
std::optional<std::int64_t> integerId(const nlohmann::json &message)
{
    const auto it = message.find("id");
    if (it == message.end() || !it->is_number_integer())
        return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        // The parser keeps non-negative integers unsigned; 9223372036854775808 would turn negative
        // in the cast, so it counts as no id.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    return it->get<std::int64_t>();
}

bool isMethod(const nlohmann::json &message, const char *method)
{
    const auto it = message.find("method");
    return it != message.end() && it->is_string() && it->get_ref<const std::string &>() == method;
}

} // namespace

std::string userAgent()
{
    return std::string("tamsel-pc/") + app::kAppVersion;
}

StratumClient::StratumClient(PoolEndpoint endpoint, std::chrono::milliseconds connectTimeout,
                             std::chrono::milliseconds requestTimeout, std::string password, QObject *parent)
    : QObject(parent),
      _endpoint(std::move(endpoint)),
      _connectTimeout(connectTimeout),
      _requestTimeout(requestTimeout),
      _password(std::move(password))
{
}

StratumClient::~StratumClient()
{
    // Fails every open wait, so coroutines suspended in connect() or submit() resume with an
    // exception instead of hanging.
    close();
}

// Usable once per object. A failed opening throws StratumNetworkError, a refused address
// StratumAuthRejected, and a closed client or bad reply StratumWireException. The address is taken
// by value because the coroutine needs it after several waits.
QCoro::Task<void> StratumClient::connect(std::string address)
{
    if (_closed)
        throw StratumWireException(kClosedText);
    if (_socket)
        throw StratumWireException("the client is already connected");

    // The client may be destroyed while this coroutine is suspended, so this pointer is tested
    // after each wait before any member is touched.
    QPointer<StratumClient> self(this);
    _socket = new QTcpSocket(this);
    QObject::connect(_socket, &QTcpSocket::readyRead, this, &StratumClient::_onReadyRead);
    QObject::connect(_socket, &QTcpSocket::errorOccurred, this, &StratumClient::_onSocketError);
    QObject::connect(_socket, &QTcpSocket::disconnected, this, &StratumClient::_onRemoteClose);
    QObject::connect(_socket, &QTcpSocket::connected, this, [this] { _completeOpening(nullptr); });

    auto opening = Deferred<>::make();
    _opening = opening;
    // A child of the socket, so it is deleted along with it when close() runs. It limits the
    // opening only; later requests have their own timers.
    auto *deadline = new QTimer(_socket);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, this, [this] {
        _completeOpening(std::make_exception_ptr(StratumNetworkError("the connection timed out")));
    });
    deadline->start(_connectTimeout);
    _socket->connectToHost(QString::fromStdString(_endpoint.host), static_cast<quint16>(_endpoint.port));

    co_await *opening;
    // The resume is posted, so close() can still run between the opening's success and this line,
    // leaving _socket null.
    if (!self || _closed)
        throw StratumWireException(kClosedText);
    deadline->stop();
    _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    // Arguments are built before each wait: GCC cannot keep an initializer list across one.
    nlohmann::json subscribeParams = nlohmann::json::array();
    subscribeParams.push_back(userAgent());
    const nlohmann::json subscribed = co_await _call(std::string("mining.subscribe"), std::move(subscribeParams));
    if (!self)
        throw StratumWireException(kClosedText);
    try {
        _readSubscribe(subscribed);
    } catch (const StratumWireException &) {
        // Ends the half-made session before the caller sees the error.
        close();
        throw;
    }

    nlohmann::json authorizeParams = nlohmann::json::array();
    authorizeParams.push_back(address);
    authorizeParams.push_back(_password);
    const nlohmann::json authorized = co_await _call(std::string("mining.authorize"), std::move(authorizeParams));
    if (!self)
        throw StratumWireException(kClosedText);
    const auto result = authorized.find("result");
    // Only a literal true authorizes; a missing result, null or 1 falls through to the rejection.
    if (result != authorized.end() && result->is_boolean() && result->get<bool>())
        co_return;
    const auto reason = _errorText(authorized.value("error", nlohmann::json()));
    close();
    throw StratumAuthRejected(reason.value_or(std::string("the pool refused to authorize this address")));
}

void StratumClient::_completeOpening(std::exception_ptr failure)
{
    // The connected signal, the deadline and a socket error all compete to end the opening. Taking
    // _opening out lets the first one win, and keeps the close() below from replacing the real
    // failure with the general closed text.
    auto opening = std::exchange(_opening, nullptr);
    if (!opening)
        return;
    if (!failure) {
        opening->complete();
        return;
    }
    opening->fail(failure);
    close();
}

Subscription StratumClient::watchJobs(QObject *context, Broadcast<StratumJob>::OnValue onJob,
                                      Broadcast<StratumJob>::OnError onError, Broadcast<StratumJob>::OnEnd onEnd)
{
    return _jobs.listen(context, std::move(onJob), std::move(onError), std::move(onEnd));
}

Subscription StratumClient::watchDifficulties(QObject *context, Broadcast<double>::OnValue onDifficulty,
                                              Broadcast<double>::OnEnd onEnd)
{
    // No error handler is passed because _fail() reports on the job stream alone; difficulty
    // listeners just see the end.
    return _difficulties.listen(context, std::move(onDifficulty), {}, std::move(onEnd));
}

// A refused share is a normal result with the pool's reason, if it gave one; a timeout or a closed
// connection is thrown by _call() instead.
QCoro::Task<SubmitResult> StratumClient::submit(std::string worker, StratumJob job, std::uint32_t nonce,
                                                Bytes extranonce2)
{
    nlohmann::json params = submitParams(worker, job, nonce, extranonce2);
    const nlohmann::json reply = co_await _call(std::string("mining.submit"), std::move(params));
    const auto result = reply.find("result");
    if (result != reply.end() && result->is_boolean() && result->get<bool>())
        co_return SubmitResult{true, std::nullopt};
    co_return SubmitResult{false, _errorText(reply.value("error", nlohmann::json()))};
}

QCoro::Task<nlohmann::json> StratumClient::_call(std::string method, nlohmann::json params)
{
    if (!_socket || _closed)
        throw StratumWireException("not connected to the pool");
    // Each call takes a fresh id, so a reply that comes after its timeout matches no later
    // request.
    const std::int64_t id = _nextId++;
    auto reply = Deferred<nlohmann::json>::make();
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, this, [this, id, method] {
        const auto it = _pending.find(id);
        if (it == _pending.end())
            return;
        // Copied out first, because erasing the entry invalidates the iterator.
        PendingRequest request = it->second;
        _pending.erase(it);
        _endRequest(request);
        request.reply->fail(StratumWireException("the pool did not answer " + method));
    });
    timer->start(_requestTimeout);
    _pending.emplace(id, PendingRequest{reply, timer});
    const std::string line = requestLine(id, method, params);
    _socket->write(line.data(), static_cast<qint64>(line.size()));
    // Nothing of this object is touched after the wait: the client may be gone by then.
    co_return co_await *reply;
}

void StratumClient::_endRequest(PendingRequest &request)
{
    if (request.timer) {
        request.timer->stop();
        // This can run inside the timer's own timeout signal, so deletion waits for the event
        // loop.
        request.timer->deleteLater();
        request.timer = nullptr;
    }
}

// Reads the second and third items of the result: a reply ending in "0a0b0c0d", 4 gives four
// extranonce1 bytes and an extranonce2 size of 4. The hex text needs an even length, as two digits
// make one byte.
void StratumClient::_readSubscribe(const nlohmann::json &reply)
{
    const auto result = reply.find("result");
    if (result == reply.end() || !result->is_array() || result->size() < 3)
        throw StratumWireException("the pool sent an unreadable subscribe reply");
    const auto &extranonce1 = (*result)[1];
    const auto &size = (*result)[2];
    const StratumWireException unusable("the pool sent an unusable extranonce");
    // Positive integers are kept unsigned; zero and negative sizes are refused.
    if (!extranonce1.is_string() || extranonce1.get_ref<const std::string &>().size() % 2 != 0
        || !size.is_number_unsigned() || size.get<std::uint64_t>() == 0)
        throw unusable;
    try {
        _extranonce1 = mining::hexBytes(extranonce1.get_ref<const std::string &>());
    } catch (const mining::HexFormatError &) {
        // Translated so that the catch in connect() sees the one exception type it handles.
        throw unusable;
    }
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Capped before the cast, since a larger unsigned value would come out negative.
    _extranonce2Size = static_cast<std::int64_t>(std::min(size.get<std::uint64_t>(), kLargest));
}

void StratumClient::_onReadyRead()
{
    if (_socket)
        _onData(_socket->readAll());
}

void StratumClient::_onData(const QByteArray &chunk)
{
    if (_closed)
        return;
    // Lines are cut from the bytes and each is decoded whole: a line feed never
    // occurs inside a UTF-8 sequence, so a character split across chunks (or a
    // sequence cut short) decodes exactly as it would have in one chunk.
    const qsizetype scannedUpTo = _buffer.size();
    _buffer += chunk;
    qsizetype from = 0;
    // The kept tail holds no line feed, so only new bytes are searched. With 5 bytes kept and
    // "cd\nef" arriving, the search starts at 5 and finds the feed at 7; bytes 0 to 6 form the
    // line, from becomes 8 and "ef" stays buffered.
    qsizetype lineFeed = _buffer.indexOf('\n', scannedUpTo);
    while (lineFeed >= 0) {
        const QString line = QString::fromUtf8(_buffer.constData() + from, lineFeed - from).trimmed();
        from = lineFeed + 1;
        if (!line.isEmpty() && !_handleLine(line))
            return;
        lineFeed = _buffer.indexOf('\n', from);
    }
    _buffer.remove(0, from);
    // The limit counts characters; a line has at least as many bytes, so it is
    // decoded only once its bytes alone pass the limit.
    if (_buffer.size() > kMaxLineLength && QString::fromUtf8(_buffer).size() > kMaxLineLength)
        _fail("the pool sent a line longer than 1024 KiB");
}

// Returns false only after _fail() has closed the client, which tells _onData() to drop the
// remaining lines. Unknown methods and unmatched replies are ignored and return true.
bool StratumClient::_handleLine(const QString &line)
{
    // Without exceptions the parser refuses every bad line alike, numbers beyond
    // a double (1e400, a 400-digit integer) as well as syntax errors.
    nlohmann::json message = nlohmann::json::parse(toStd(line), nullptr, /*allow_exceptions=*/false);
    if (message.is_discarded()) {
        _fail("the pool sent a line that is not JSON");
        return false;
    }
    if (!message.is_object()) {
        _fail("the pool sent a message that is not an object");
        return false;
    }

    // Replies are matched first. An id that is not pending does not end the handling: the message
    // may still be a notification that carries an id.
    if (const auto id = integerId(message)) {
        const auto it = _pending.find(*id);
        if (it != _pending.end()) {
            PendingRequest request = it->second;
            _pending.erase(it);
            _endRequest(request);
            request.reply->complete(std::move(message));
            return true;
        }
    }

    if (isMethod(message, "mining.notify")) {
        const auto params = message.find("params");
        if (params == message.end() || !params->is_array()) {
            _fail("the pool sent a notify without parameters");
            return false;
        }
        try {
            // push() only posts to the listeners, so none of them can close or delete the client
            // in the middle of this loop over lines.
            _jobs.push(StratumJob::fromNotify(*params));
        } catch (const StratumFormatError &error) {
            _fail(std::string("the pool sent work this miner cannot read: ") + error.what());
            return false;
        }
        return true;
    }

    if (isMethod(message, "mining.set_difficulty")) {
        const auto params = message.find("params");
        // Unlike a bad notify, a bad difficulty does not end the connection: [512] is broadcast as
        // 512.0, while [] or ["512"] is skipped.
        if (params != message.end() && params->is_array() && !params->empty() && params->front().is_number())
            _difficulties.push(params->front().get<double>());
        return true;
    }
    return true;
}

void StratumClient::_onSocketError(QAbstractSocket::SocketError error)
{
    if (_closed || !_socket)
        return;
    // While connecting, the error belongs to the coroutine waiting in connect(), not to the job
    // stream.
    if (_opening) {
        _completeOpening(std::make_exception_ptr(StratumNetworkError(toStd(_socket->errorString()))));
        return;
    }
    // The pool hanging up is an ordinary end: listeners get the end event without an error.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        _onRemoteClose();
        return;
    }
    _fail("the pool connection failed: " + toStd(_socket->errorString()));
}

void StratumClient::_onRemoteClose()
{
    // A hang-up can arrive both as a socket error and as a disconnect; the second one stops here.
    if (_closed)
        return;
    // Lines that arrived together with the end of the connection still count.
    if (_socket && _socket->bytesAvailable() > 0)
        _onData(_socket->readAll());
    close();
}

void StratumClient::_fail(const std::string &message)
{
    if (_closed)
        return;
    _failure = message;
    // Must come before close(), because a closed stream drops errors. Pending requests still fail
    // with the general closed text.
    _jobs.fail(message);
    close();
}

// An array such as [21, "stale", null] gives "stale" and a plain string gives itself; other shapes
// give no reason.
std::optional<std::string> StratumClient::_errorText(const nlohmann::json &error)
{
    if (error.is_array() && error.size() > 1 && error[1].is_string())
        return error[1].get<std::string>();
    if (error.is_string())
        return error.get<std::string>();
    return std::nullopt;
}

void StratumClient::close()
{
    if (_closed)
        return;
    _closed = true;
    QTcpSocket *socket = std::exchange(_socket, nullptr);
    if (auto opening = std::exchange(_opening, nullptr))
        opening->fail(StratumWireException(kClosedText));
    // Moved out first, so the loop works on a local map and _pending is already empty.
    auto pending = std::exchange(_pending, {});
    for (auto &[id, request] : pending) {
        _endRequest(request);
        request.reply->fail(StratumWireException(kClosedText));
    }
    if (socket) {
        // Cut before abort(), which can emit disconnected at once and would call back into this
        // object during teardown.
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        // close() may be running inside one of the socket's own signals, so the socket must
        // outlive this call.
        socket->deleteLater();
    }
    _jobs.close();
    _difficulties.close();
}

} // namespace tamsel::stratum
