#include "tcp_relay.h"

#include <QPointer>
#include <QTcpSocket>

#include <memory>
#include <stdexcept>

namespace tamsel::testing {

namespace {

// Pipes one accepted connection to its upstream until either side closes.
void pipe(QTcpSocket *downstream, quint16 target)
{
    auto *upstream = new QTcpSocket(downstream);
    auto early = std::make_shared<QByteArray>(); // what arrived before the upstream was connected
    QObject::connect(downstream, &QTcpSocket::readyRead, downstream, [=] {
        const QByteArray bytes = downstream->readAll();
        if (upstream->state() == QAbstractSocket::ConnectedState)
            upstream->write(bytes);
        else
            early->append(bytes);
    });
    QObject::connect(upstream, &QTcpSocket::connected, upstream, [=] {
        if (!early->isEmpty())
            upstream->write(*early);
        early->clear();
    });
    QObject::connect(upstream, &QTcpSocket::readyRead, upstream, [=] { downstream->write(upstream->readAll()); });
    const QPointer<QTcpSocket> down(downstream);
    const auto end = [down] {
        if (down) {
            down->disconnectFromHost();
            down->deleteLater();
        }
    };
    QObject::connect(downstream, &QTcpSocket::disconnected, downstream, end);
    QObject::connect(upstream, &QTcpSocket::disconnected, downstream, end);
    QObject::connect(upstream, &QTcpSocket::errorOccurred, downstream, end);
    upstream->connectToHost(QHostAddress::LocalHost, target);
}

} // namespace

TcpRelay::TcpRelay(quint16 target, QObject *parent) : QObject(parent), _target(target)
{
    if (!_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the TCP relay could not listen");
    _port = _server.serverPort();
    connect(&_server, &QTcpServer::newConnection, this, &TcpRelay::_onConnection);
}

TcpRelay::~TcpRelay()
{
    // A socket that is destroyed with the relay still says it disconnected, from
    // inside its destructor; nothing may answer that (the pipe would touch the
    // half-destroyed socket), so every relayed socket goes quiet first.
    for (QTcpSocket *socket : _server.findChildren<QTcpSocket *>())
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
}

std::string TcpRelay::httpsUrl() const
{
    return "https://127.0.0.1:" + std::to_string(_port);
}

void TcpRelay::refuseFrom(int number)
{
    _faultFrom = number;
    _refuse = true;
    _closeIfRefusing();
}

void TcpRelay::redirectFrom(int number, quint16 otherTarget)
{
    _faultFrom = number;
    _refuse = false;
    _otherTarget = otherTarget;
}

void TcpRelay::_closeIfRefusing()
{
    // A closed listening port refuses at the TCP level, as an absent server does.
    if (_refuse && _faultFrom > 0 && _accepted >= _faultFrom - 1)
        _server.close();
}

void TcpRelay::_onConnection()
{
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        ++_accepted;
        const bool faulty = _faultFrom > 0 && _accepted >= _faultFrom;
        if (faulty && _refuse) {
            socket->abort(); // accepted before the listener closed; still no answer
            socket->deleteLater();
            continue;
        }
        pipe(socket, faulty ? _otherTarget : _target);
    }
    _closeIfRefusing();
}

} // namespace tamsel::testing
