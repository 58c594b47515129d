#pragma once

#include "core/json.h"
#include "sync/transport/frame_channel.h"
#include "testing/head/test_call_server.h"
#include "testing/head/test_head.h"

#include <QList>
#include <QStringList>
#include <QTcpServer>

#include <functional>
#include <memory>

namespace tarvo::testing {

// A head for the head link's tests: it answers every TCP connection (on 127.0.0.1, a free port),
// and any channel handed to it (a relay point's far end), with the handshake of `setup`, then
// serves remote calls with `handler` and records them. Refused handshakes are recorded too.
class LinkHead {
public:
    explicit LinkHead(HeadSetup setup);
    ~LinkHead();
    LinkHead(const LinkHead&) = delete;
    LinkHead& operator=(const LinkHead&) = delete;

    quint16 port() const;
    // "127.0.0.1:<port>".
    QString address() const;

    // Answers each call; an unset handler answers null. Throw sync::CallFailed to refuse.
    void setHandler(TestCallServer::Handler handler);
    // Serves sessions on a channel other than the TCP listener's.
    void serve(std::shared_ptr<sync::FrameChannel> channel);

    // Sessions opened, the handshakes refused, TCP connections taken, and the calls received.
    int sessions() const;
    int connections() const;
    QStringList refusals() const;
    QList<ReceivedCall> calls() const;
    QStringList methods() const;

    // Pushes a change notice on the latest open session.
    void pushChanged(const QStringList& topics);
    // Ends the latest open session from the head's side.
    void dropSession();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// A TCP listener that takes each connection and closes it at once, counting them.
class ClosingListener {
public:
    ClosingListener();
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    int m_connections = 0;
};

} // namespace tarvo::testing
