// A remote call round trip over a secure session on loopback TCP (sealing, opening, JSON and the
// call table on both ends), beside its floor in the same run: a bare loopback TCP echo of frames
// of the same sizes over the same frame channel.

#include "core/async.h"
#include "testing/run_task.h"
#include "core/json.h"
#include "sync/transport/call_client.h"
#include "sync/crypto/canonical_json.h"
#include "sync/transport/frame_channel.h"
#include "testing/head/test_call_server.h"
#include "testing/head/test_company.h"
#include "testing/head/test_head.h"

#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tarvo;
using namespace tarvo::sync;
using namespace std::chrono_literals;

// Runs a task to its end on the event loop.
template <typename T>
T run(QCoro::Task<T> task)
{
    return tarvo::testing::runTask(std::move(task), std::chrono::minutes(5));
}

// The same object goes out as the arguments and comes back as the result, so both directions carry
// the payload. In compact form it is 8 bytes longer than the payload: 72 for 64.
Json echoArguments(int payload)
{
    Json args = Json::object();
    args["p"] = std::string(std::size_t(payload), 'x');
    return args;
}

// The sizes of the sealed call and answer frames for a payload.
std::pair<qsizetype, qsizetype> sealedSizes(int payload)
{
    Json call = Json::object();
    call["a"] = echoArguments(payload);
    call["id"] = 1000;
    call["m"] = "bench.echo";
    call["t"] = "call";
    Json answer = Json::object();
    answer["t"] = "result";
    answer["id"] = 1000;
    answer["r"] = echoArguments(payload);
    // Each size is the encoded text plus 16 bytes. For a payload of 64 the call encodes to 116
    // bytes and the answer to 101, giving 132 and 117. These hold for a four-digit id; each digit
    // more or less moves them by one byte.
    return {canonicalJsonBytes(call).size() + 16, json::dump(answer).size() + 16};
}

// The task works through a plain pointer, so the server must outlive it.
QCoro::Task<int> serveEcho(tarvo::testing::TestCallServer* server)
{
    return server->serve([](const tarvo::testing::ReceivedCall& call) { return call.arguments; });
}

void BM_CallRoundTrip(benchmark::State& state)
{
    const int payload = int(state.range(0));
    tarvo::testing::TestCompany company;
    const tarvo::testing::TestDevice head = company.head(QStringLiteral("head-1"));
    const tarvo::testing::TestDevice phone = company.member(head, QStringLiteral("phone-1"), QStringLiteral("person-1"));
    tarvo::testing::TestHeadListener listener;
    tarvo::testing::SessionPair pair = run(tarvo::testing::openSessionPairOverTcp(
        &listener, tarvo::testing::DeviceSetup{phone, company.secret(), company.anchor()},
        tarvo::testing::HeadSetup{head, company.secret(), company.anchor()}));
    if (!pair.head) {
        // SkipWithError only marks the run as failed and does not leave the function, hence the
        // return before the missing session is used.
        state.SkipWithError("the head refused the device");
        return;
    }
    auto server = std::make_unique<testing::TestCallServer>(std::move(pair.head));
    QCoro::Task<int> serving = serveEcho(server.get());
    CallClient client(std::shared_ptr<SecureSession>(std::move(pair.device)), phone.key);
    const Json args = echoArguments(payload);
    for (auto _ : state) {
        const Json answer = run(client.call(QStringLiteral("bench.echo"), args));
        benchmark::DoNotOptimize(answer);
    }
    // The client closes before the serving task is awaited, so that wait begins when no further
    // call can come.
    run(client.close());
    run(std::move(serving));
    const auto [callSize, answerSize] = sealedSizes(payload);
    state.counters["call_bytes"] = double(callSize);
    state.counters["answer_bytes"] = double(answerSize);
    state.SetItemsProcessed(state.iterations());
}

// Answers every frame with a frame of `answerSize` bytes until the channel ends.
QCoro::Task<void> echoFrames(std::shared_ptr<FrameChannel> channel, qsizetype answerSize)
{
    // The answer's size is fixed up front because it differs from the call's; what the received
    // frame holds is ignored.
    const QByteArray answer(answerSize, 'y');
    while (true) {
        QCoro::Task<std::optional<QByteArray>> next = channel->incoming().next();
        const std::optional<QByteArray> frame = co_await std::move(next);
        // No value means the stream has ended. An empty frame still has a value and is answered.
        if (!frame)
            break;
        channel->send(answer);
    }
}

// The frame is taken by value so that the coroutine owns it while suspended; the channel is a
// plain pointer and must stay alive until the task ends.
QCoro::Task<QByteArray> roundTrip(FrameChannel* channel, QByteArray frame)
{
    channel->send(frame);
    QCoro::Task<std::optional<QByteArray>> next = channel->incoming().next();
    const std::optional<QByteArray> answer = co_await std::move(next);
    co_return answer.value_or(QByteArray());
}

void BM_TcpEchoRoundTrip(benchmark::State& state)
{
    const auto [callSize, answerSize] = sealedSizes(int(state.range(0)));
    tarvo::testing::TestHeadListener listener;
    // Accepting starts before the connect, as both ends share one event loop; the accepted channel
    // is collected once the device side is connected.
    QCoro::Task<std::shared_ptr<FrameChannel>> accepted = listener.accept();
    std::shared_ptr<FrameChannel> device =
        run(SocketFrameChannel::connect(QStringLiteral("127.0.0.1"), listener.port(), 5s));
    std::shared_ptr<FrameChannel> far = run(std::move(accepted));
    QCoro::Task<void> echo = echoFrames(far, answerSize);
    const QByteArray frame(callSize, 'x');
    for (auto _ : state) {
        const QByteArray answer = run(roundTrip(device.get(), frame));
        benchmark::DoNotOptimize(answer);
    }
    // Closing the device side ends the stream that echoFrames reads, which lets its loop finish.
    // Awaiting the echo first would leave it waiting for another frame.
    run(device->close());
    run(std::move(echo));
    state.counters["call_bytes"] = double(callSize);
    state.counters["answer_bytes"] = double(answerSize);
    state.SetItemsProcessed(state.iterations());
}

// Wall time is used because a round trip partly waits on the socket, which CPU time would miss.
// Both cases take the same payloads, so their results pair up.
BENCHMARK(BM_CallRoundTrip)->Arg(64)->Arg(1024)->Arg(16384)->UseRealTime();
BENCHMARK(BM_TcpEchoRoundTrip)->Arg(64)->Arg(1024)->Arg(16384)->UseRealTime();

} // namespace
