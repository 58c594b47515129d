// The back office's local proxy. A 64 KiB console page through the proxy and the shell link (HTTP on
// loopback, the request reader, the console call over the secure session, the answer copied back)
// beside its floor in the same run: the same page fetched over the shell link alone. And 20 open
// change streams: the process's CPU time while they wait between pings, and what a round of pings
// costs.
#include "back_office/shell_proxy.h"
#include "core/base64.h"
#include "head_link/shell_link.h"
#include "testing/back_office/linked_head.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>

namespace {

using namespace tarvo;
using namespace tarvo::back_office;

constexpr qsizetype kPageSize = 64 * 1024;

template <typename T>
T run(QCoro::Task<T> task)
{
    return tarvo::testing::runTask(std::move(task), std::chrono::minutes(5));
}

// The head's console: every page is the same 64 KiB of HTML.
void serveConsole(tarvo::testing::LinkedHead& linked)
{
    const QString body = base64::encode(QByteArray(kPageSize, 'p'));
    linked.head().setHandler([body](const tarvo::testing::ReceivedCall&) {
        return Json{{"status", 200}, {"headers", Json{{"content-type", "text/html"}}}, {"body", body}};
    });
}

// A keep-alive HTTP client that waits on the event loop (no polling) for each whole answer.
class PageClient {
public:
    explicit PageClient(quint16 port)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            m_buffer += m_socket.readAll();
            if (complete())
                m_loop.quit();
        });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_loop.quit(); });
        m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        m_socket.waitForConnected(5000);
    }

    // Sends the request and gives the size of the answer's body (-1 when none came).
    qsizetype fetch(const QByteArray& request)
    {
        m_buffer.clear();
        m_socket.write(request);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &m_loop, &QEventLoop::quit);
        limit.start(60000);
        if (!complete())
            m_loop.exec();
        return complete() ? m_buffer.size() - m_buffer.indexOf("\r\n\r\n") - 4 : -1;
    }

private:
    bool complete() const
    {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const qsizetype at = m_buffer.indexOf("content-length: ");
        if (at < 0 || at > end)
            return false;
        const qsizetype length = m_buffer.mid(at + 16, m_buffer.indexOf("\r\n", at) - at - 16).toLongLong();
        return m_buffer.size() >= end + 4 + length;
    }

    // The loop outlives the socket, whose signals it may still get while the socket goes.
    QEventLoop m_loop;
    QByteArray m_buffer;
    QTcpSocket m_socket;
};

QByteArray pageRequest(const ShellProxy& proxy)
{
    return "GET /head/page HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(proxy.port()) +
        "\r\nCookie: tarvo_shell=" + proxy.secret().toUtf8() + "\r\nAccept: text/html\r\n\r\n";
}

void BM_PageThroughProxyAndLink(benchmark::State& state)
{
    tarvo::testing::LinkedHead linked;
    serveConsole(linked);
    auto proxy = ShellProxy::start(carrierOver(linked.link()), changeFeedOf(linked.link()), {}, QStringLiteral("Try again"));
    {
        PageClient client(proxy->port());
        const QByteArray request = pageRequest(*proxy);
        if (client.fetch(request) != kPageSize) {
            state.SkipWithError("the proxy did not answer the page");
        } else {
            for (auto _ : state)
                benchmark::DoNotOptimize(client.fetch(request));
        }
    }
    run(proxy->close());
    state.SetBytesProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_PageThroughProxyAndLink)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: the same console call and answer over the shell link, decoded, without the proxy.
void BM_PageOverLinkAlone(benchmark::State& state)
{
    tarvo::testing::LinkedHead linked;
    serveConsole(linked);
    head_link::ConsoleRequest request{QStringLiteral("GET"), QStringLiteral("/head/page"), QString(),
                                      {{QStringLiteral("accept"), QStringLiteral("text/html")}}, QByteArray()};
    const auto fetch = [&] {
        return head_link::ConsoleResponse::fromResult(run(linked.link()->call(QStringLiteral("console.fetch"), request.toArgs())));
    };
    if (fetch().body.size() != kPageSize) {
        state.SkipWithError("the head did not answer the page");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(fetch());
    state.SetBytesProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_PageOverLinkAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for the time given.
void idle(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// 20 change streams held open: the process's CPU time per second of wall time while they wait,
// with the pings every 25 s (none falls in the window) and with a ping every 100 ms (the cost of
// a ping round, 20 events each, with the waiting around it).
void BM_TwentyStreamsHeld(benchmark::State& state)
{
    const std::chrono::milliseconds pingEvery(state.range(0));
    ShellProxyOptions options;
    options.pingEvery = pingEvery;
    // More streams than a page keeps open, to see their cost.
    options.streamLimit = 20;
    auto feed = std::make_shared<ChangeFeed>();
    auto proxy = ShellProxy::start({}, feed, {}, QStringLiteral("Try again"), options);
    const QByteArray request = "GET /head/api/changes HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(proxy->port()) +
        "\r\nCookie: tarvo_shell=" + proxy->secret().toUtf8() + "\r\n\r\n";
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    qint64 received = 0;
    for (int i = 0; i < 20; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QObject::connect(socket.get(), &QTcpSocket::readyRead, [raw = socket.get(), &received] {
            received += raw->readAll().size();
        });
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), proxy->port());
        socket->waitForConnected(5000);
        socket->write(request);
        clients.push_back(std::move(socket));
    }
    for (int i = 0; i < 200 && proxy->openStreams() < 20; ++i)
        idle(std::chrono::milliseconds(10));
    if (proxy->openStreams() != 20) {
        state.SkipWithError("not all streams opened");
        return;
    }
    double cpu = 0;
    double wall = 0;
    const qint64 before = received;
    for (auto _ : state) {
        const double start = cpuSeconds();
        const auto began = std::chrono::steady_clock::now();
        idle(std::chrono::milliseconds(2000));
        cpu += cpuSeconds() - start;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }
    state.counters["cpu_per_wall_second"] = cpu / wall;
    state.counters["stream_bytes_per_second"] = double(received - before) / wall;
    clients.clear();
    run(proxy->close());
}
BENCHMARK(BM_TwentyStreamsHeld)->Arg(25000)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
