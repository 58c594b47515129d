#pragma once

// A proxy over a head played by the test: a carrier that records each console request and
// answers as the test says, a change feed the test pushes, and ping timers the test fires.
#include "back_office/shell_proxy.h"
#include "core/async.h"
#include "testing/back_office/event_wait.h"
#include "testing/back_office/raw_http_client.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tarvo::back_office::test {

using head_link::ConsoleRequest;
using head_link::ConsoleResponse;
using tarvo::testing::RawHttpClient;
using tarvo::testing::RawHttpResponse;
using tarvo::testing::settle;
using tarvo::testing::waitUntil;

// The head as the proxy's carrier sees it.
struct FakeHead {
    QList<ConsoleRequest> requests;
    // The answer to a request; by default 200 with "text/html" and the method, path and query.
    std::function<ConsoleResponse(const ConsoleRequest&)> answer;
    // Thrown instead of answering.
    std::exception_ptr failure;
    // Requests to this path wait until `released` is set.
    QString heldPath;
    AsyncEvent released;

    static ConsoleResponse echo(const ConsoleRequest& request)
    {
        ConsoleResponse response;
        response.status = 200;
        response.headers = {{QStringLiteral("content-type"), QStringLiteral("text/plain")}};
        response.body = (request.method + QLatin1Char(' ') + request.path + QLatin1Char('?') + request.query).toUtf8();
        return response;
    }

    ConsoleCarrier carrier();
};

inline QCoro::Task<ConsoleResponse> carry(FakeHead* head, ConsoleRequest request)
{
    head->requests.append(request);
    if (!head->heldPath.isEmpty() && request.path == head->heldPath) {
        AsyncEvent released = head->released;
        co_await released.wait();
    }
    if (head->failure)
        std::rethrow_exception(head->failure);
    co_return head->answer ? head->answer(request) : FakeHead::echo(request);
}

inline ConsoleCarrier FakeHead::carrier()
{
    return [this](ConsoleRequest request) { return carry(this, std::move(request)); };
}

// Ping timers that tick only when the test says so.
class FakeTimers {
public:
    class Timer final : public PingTimer {
    public:
        explicit Timer(FakeTimers* owner) : m_owner(owner) { owner->m_live.push_back(this); }
        ~Timer() override { std::erase(m_owner->m_live, this); }
        void start(std::chrono::milliseconds every, std::function<void()> tick) override
        {
            interval = every;
            m_tick = std::move(tick);
        }
        void fire() const
        {
            if (m_tick)
                m_tick();
        }
        std::chrono::milliseconds interval{0};

    private:
        FakeTimers* m_owner;
        std::function<void()> m_tick;
    };

    PingTimerFactory factory()
    {
        return [this] { return std::make_unique<Timer>(this); };
    }
    // Every live timer ticks once, as the time of one interval had passed.
    void fire() const
    {
        const std::vector<Timer*> live = m_live;
        for (Timer* timer : live)
            timer->fire();
    }
    const std::vector<Timer*>& live() const { return m_live; }

private:
    std::vector<Timer*> m_live;
};

inline QString describeForTest(const sync::CallFailed& failure)
{
    return QStringLiteral("described %1: %2").arg(failure.code(), failure.message());
}

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override { startProxy({}); }

    // Replaces the proxy with one of these options (the fixture's timers always).
    void startProxy(ShellProxyOptions options)
    {
        if (proxy)
            tarvo::testing::runTask(proxy->close());
        options.timers = timers.factory();
        proxy = ShellProxy::start(head.carrier(), feed, describeForTest, QStringLiteral("Try <again>"), options);
    }

    void TearDown() override
    {
        if (proxy)
            tarvo::testing::runTask(proxy->close());
        proxy.reset();
        settle();
    }

    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(proxy->port()); }
    QByteArray cookie() const { return "tarvo_shell=" + proxy->secret().toUtf8(); }

    // A request with the right Host and cookie, the extra header lines and the body (with its
    // Content-Length when `declare` holds).
    QByteArray request(const QByteArray& method, const QByteArray& target, const QList<QByteArray>& extra = {},
                       const QByteArray& body = {}, bool declare = true) const
    {
        QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\nHost: " + host() + "\r\nCookie: " + cookie() + "\r\n";
        for (const QByteArray& line : extra)
            bytes += line + "\r\n";
        if (declare && (!body.isEmpty() || method == "POST"))
            bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return bytes + "\r\n" + body;
    }

    // Sends the bytes on a new connection and gives the answer.
    RawHttpResponse fetch(const QByteArray& bytes, bool toHead = false)
    {
        RawHttpClient client(proxy->port());
        client.send(bytes);
        std::optional<RawHttpResponse> response = client.response(toHead);
        EXPECT_TRUE(response.has_value()) << bytes.left(200).toStdString();
        return response.value_or(RawHttpResponse{});
    }

    FakeHead head;
    FakeTimers timers;
    std::shared_ptr<ChangeFeed> feed = std::make_shared<ChangeFeed>();
    std::shared_ptr<ShellProxy> proxy;
};

} // namespace tarvo::back_office::test
