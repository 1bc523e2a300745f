// A small Stratum-speaking TCP client for pool tests: JSON lines out, JSON
// lines in, waited for synchronously.
#pragma once

#include <QTcpSocket>

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace tamsel::devnet::testing {

class LineClient {
public:
    static constexpr std::chrono::seconds kTimeout{10};

    LineClient(const QString &host, quint16 port);

    // Sends {"id": n, "method": ..., "params": ...} and returns the reply with
    // that id; notifications that arrive first are kept for nextNotification.
    nlohmann::json call(const std::string &method, const nlohmann::json &params);
    void sendRaw(const QByteArray &bytes);

    // The next line from the pool, whatever it is; none after the time-out or when closed.
    std::optional<std::string> nextLine();
    // The next message with this method, skipping and dropping others.
    std::optional<nlohmann::json> nextNotification(const std::string &method);
    // The messages that arrived before replies and have not been read yet.
    std::deque<nlohmann::json> takeBuffered() { return std::exchange(_notifications, {}); }
    // Whether the pool closes the connection within the time-out.
    bool closedByPeer();

private:
    std::optional<std::string> takeLine();

    QTcpSocket _socket;
    QByteArray _buffer;
    std::deque<nlohmann::json> _notifications;
    int _nextId = 1;
};

} // namespace tamsel::devnet::testing
