// An answer to an HTTP request that may be written later: after an injected
// delay, or once mined blocks are ready. If the client has gone by then,
// nothing is written.
#pragma once

#include "https/http_reply.h"

#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>

#include <chrono>
#include <memory>

namespace tamsel::devnet {

class PendingReply {
public:
    explicit PendingReply(QHttpServerResponder &&responder);

    // Writes the reply now, or after `delay`; only the first call writes.
    void send(const HttpReply &reply, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) const;

private:
    struct State {
        explicit State(QHttpServerResponder &&r) : responder(std::move(r)), socket(responder.socket()) {}
        QHttpServerResponder responder;
        QPointer<QTcpSocket> socket;
        bool sent = false;
    };
    static void write(State &state, const HttpReply &reply);

    std::shared_ptr<State> _state;
};

} // namespace tamsel::devnet
