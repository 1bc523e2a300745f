/*
 * Speaks newline-ended JSON over a blocking socket, with no event loop. Received bytes collect in
 * one buffer from which whole lines are cut, and a partial line stays there until its end arrives.
 * Waiting for a reply sets aside the messages that come before it, and a later search for a
 * notification goes through those first, which keeps the order of arrival.
 */
#include "support/line_client.h"

#include <QElapsedTimer>

#include <stdexcept>

namespace tamsel::devnet::testing {

namespace {

int millis(std::chrono::seconds s)
{
    return static_cast<int>(std::chrono::milliseconds(s).count());
}

} // namespace

LineClient::LineClient(const QString &host, quint16 port)
{
    _socket.connectToHost(host, port);
    if (!_socket.waitForConnected(millis(kTimeout)))
        throw std::runtime_error("cannot connect to the pool: " + _socket.errorString().toStdString());
}

void LineClient::sendRaw(const QByteArray &bytes)
{
    _socket.write(bytes);
    _socket.flush();
}

nlohmann::json LineClient::call(const std::string &method, const nlohmann::json &params)
{
    const int id = _nextId++;
    sendRaw(QByteArray::fromStdString(nlohmann::json{{"id", id}, {"method", method}, {"params", params}}.dump() + "\n"));
    // Each nextLine call starts its own time-out, so a pool that keeps sending other messages can
    // hold this loop for longer than kTimeout in total.
    while (auto line = nextLine()) {
        // Text that is not JSON becomes a discarded value instead of an exception; it is not an
        // object, so it ends up in the queue with the other messages.
        nlohmann::json message = nlohmann::json::parse(*line, nullptr, false);
        if (message.is_object() && message.contains("id") && message["id"] == id)
            return message;
        _notifications.push_back(std::move(message));
    }
    throw std::runtime_error("the pool did not answer " + method);
}

std::optional<std::string> LineClient::takeLine()
{
    const qsizetype end = _buffer.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    std::string line = _buffer.left(end).toStdString();
    _buffer.remove(0, end + 1);
    return line;
}

std::optional<std::string> LineClient::nextLine()
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Buffered lines are handed out before the socket state is checked, so those received
        // ahead of a close are still delivered.
        if (auto line = takeLine())
            return line;
        if (clock.hasExpired(millis(kTimeout)) || _socket.state() != QAbstractSocket::ConnectedState)
            return std::nullopt;
        _socket.waitForReadyRead(100);
        _buffer += _socket.readAll();
    }
}

std::optional<nlohmann::json> LineClient::nextNotification(const std::string &method)
{
    while (!_notifications.empty()) {
        nlohmann::json message = std::move(_notifications.front());
        _notifications.pop_front();
        if (message.is_object() && message.value("method", "") == method)
            return message;
    }
    while (auto line = nextLine()) {
        nlohmann::json message = nlohmann::json::parse(*line, nullptr, false);
        if (message.is_object() && message.value("method", "") == method)
            return message;
    }
    return std::nullopt;
}

bool LineClient::closedByPeer()
{
    QElapsedTimer clock;
    clock.start();
    while (_socket.state() == QAbstractSocket::ConnectedState && !clock.hasExpired(millis(kTimeout))) {
        _socket.waitForReadyRead(100);
        // Bytes that arrive while waiting for the close are kept, so nextLine can still return
        // them afterwards.
        _buffer += _socket.readAll();
    }
    return _socket.state() != QAbstractSocket::ConnectedState;
}

} // namespace tamsel::devnet::testing
