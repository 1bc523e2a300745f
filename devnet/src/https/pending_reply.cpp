/*
 * Holds a move-only responder in shared state, so that callbacks can copy the handle and answer
 * later.
 */
#include "https/pending_reply.h"

#include <QTimer>

namespace tamsel::devnet {

PendingReply::PendingReply(QHttpServerResponder &&responder)
    : _state(std::make_shared<State>(std::move(responder)))
{
}

void PendingReply::send(const HttpReply &reply, std::chrono::milliseconds delay) const
{
    if (_state->sent)
        return;
    // Set before the delay starts, so a second send() during the wait is dropped as well.
    _state->sent = true;
    if (delay.count() <= 0) {
        write(*_state, reply);
        return;
    }
    QTimer::singleShot(delay, [state = _state, reply] { write(*state, reply); });
}

void PendingReply::write(State &state, const HttpReply &reply)
{
    // The QPointer becomes null when the socket is destroyed, so a late reply never touches a dead
    // one.
    if (!state.socket || state.socket->state() != QAbstractSocket::ConnectedState)
        return;
    state.responder.write(reply.body, reply.contentType,
                          static_cast<QHttpServerResponder::StatusCode>(reply.status));
}

} // namespace tamsel::devnet
