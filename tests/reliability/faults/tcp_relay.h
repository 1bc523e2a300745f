// A TCP relay on 127.0.0.1 in front of a test server. It passes connections
// through byte for byte (TLS included) and, from a chosen connection on,
// refuses new ones (nothing listens any more) or passes them to another
// server, so that a client's next request meets the fault while its earlier
// ones were answered.
#pragma once

#include <QObject>
#include <QTcpServer>

#include <string>

namespace tamsel::testing {

class TcpRelay : public QObject {
    Q_OBJECT
public:
    explicit TcpRelay(quint16 target, QObject *parent = nullptr);
    ~TcpRelay() override;

    quint16 port() const { return _port; }
    // "https://127.0.0.1:<port>"
    std::string httpsUrl() const;
    // Connections accepted so far.
    int connections() const { return _accepted; }

    // Connection `number` (counting from 1) and all after it are refused.
    void refuseFrom(int number);
    // Connection `number` and all after it go to `otherTarget`.
    void redirectFrom(int number, quint16 otherTarget);

private:
    void _onConnection();
    void _closeIfRefusing();

    QTcpServer _server;
    quint16 _port = 0;
    quint16 _target = 0;
    quint16 _otherTarget = 0;
    int _faultFrom = 0; // 0: no fault
    bool _refuse = false;
    int _accepted = 0;
};

} // namespace tamsel::testing
