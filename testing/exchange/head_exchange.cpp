/*
 * Plays the head in one exchange and records the traffic for the test to inspect. The entry point
 * runs an inner coroutine that sends the head's state, feeds the device's frames to an
 * ExchangeReader, and sends back the answer the reader produces once the script has altered it.
 * The reader works on the caller's replica and directory, and its counts are copied into the
 * result when the loop ends. Separate helpers build signed snapshots, cut them into frames and
 * read frame types.
 */
#include "testing/exchange/head_exchange.h"

#include <exception>

namespace tarvo::testing {

using namespace tarvo::sync;

namespace {

// Records each frame it sends. The script's raw frames go straight to the session instead, so they
// do not appear in the sent list.
void sendFrame(const std::shared_ptr<HeadSession>& session, HeadExchangeResult* result, const Json& frame)
{
    session->send(encodeExchangeFrame(frame));
    result->sent << frame;
}

[[nodiscard]] QCoro::Task<HeadExchangeResult> runHead(std::shared_ptr<HeadSession> session,
                                                     std::shared_ptr<CertificateDirectory> directory,
                                                     std::shared_ptr<Replica> replica, HeadScript* script)
{
    HeadExchangeResult result;
    auto stateTask = exchangeStateFrame(replica, session->device());
    const Json state = co_await std::move(stateTask);
    sendFrame(session, &result, state);
    if (script->stateThenDone)
        sendFrame(session, &result, Json{{"t", "done"}, {"sent", 0}});

    ExchangeReader reader(directory, replica, session->deviceChain());
    // With stateThenDone the head has already sent its "done", so the answer counts as given and
    // whatever the reader offers is dropped.
    bool answered = script->stateThenDone;
    for (;;) {
        auto next = session->next(script->frameTimeout);
        const std::optional<QByteArray> bytes = co_await std::move(next);
        // Running out of frames is not an error here: deviceDone stays false and the counts
        // gathered so far are still returned.
        if (!bytes)
            break;
        const Json frame = decodeExchangeFrame(*bytes);
        result.received << frame;
        // The "open" record is kept in received but not passed to the reader.
        if (frameTypeOf(frame) == QLatin1String("open"))
            continue;
        auto handling = reader.handle(frame);
        ExchangeReader::Step step = co_await std::move(handling);
        // Taken only after the reader has handled the frame, because the vector comes from the
        // reader's result.
        if (frameTypeOf(frame) == QLatin1String("state"))
            result.deviceVector = reader.result().peerVector;
        if (!step.answer.isEmpty() && !answered) {
            answered = true;
            QList<Json> answer = std::move(step.answer);
            if (script->rewriteAnswer)
                answer = script->rewriteAnswer(std::move(answer));
            // Applied after the rewrite, so the ending wins over it. An empty answer also holds
            // back the raw frames, which follow its first frame.
            if (script->ending == HeadEnding::Silence)
                answer.clear();
            if (script->ending == HeadEnding::CloseBeforeDone) {
                // Cuts only trailing "done" frames: certs, batch, done becomes certs, batch, while
                // a "done" that a rewrite put earlier stays.
                while (!answer.isEmpty() && frameTypeOf(answer.last()) == QLatin1String("done"))
                    answer.removeLast();
            }
            for (qsizetype i = 0; i < answer.size(); ++i) {
                sendFrame(session, &result, answer[i]);
                if (i == 0) {
                    for (const QByteArray& raw : script->rawFrames)
                        session->send(raw);
                }
            }
            // Stops without reading further, so the close follows the last frame sent.
            if (script->ending == HeadEnding::CloseBeforeDone)
                break;
        }
        if (step.done) {
            result.deviceDone = true;
            // The other endings read on after the device's "done", until next() gives no frame.
            if (script->ending == HeadEnding::Done)
                break;
        }
    }
    result.moved = reader.result();
    result.appliedBatches = result.moved.appliedBatches;
    result.duplicateBatches = result.moved.duplicateBatches;
    result.skippedBatches = result.moved.skippedCount(ExchangeItem::Batch);
    result.installedSnapshots = result.moved.installedSnapshots;
    result.skippedSnapshots = result.moved.skippedCount(ExchangeItem::Snapshot);
    co_return result;
}

} // namespace

QCoro::Task<HeadExchangeResult> runHeadExchange(std::shared_ptr<HeadSession> session,
                                                std::shared_ptr<CertificateDirectory> directory,
                                                std::shared_ptr<Replica> replica, HeadScript script)
{
    std::optional<HeadExchangeResult> result;
    // A catch block cannot contain co_await, so the exception is held here until the session is
    // closed and then rethrown. The script lives in this coroutine's frame, which keeps the
    // pointer given to runHead valid.
    std::exception_ptr failure;
    try {
        auto running = runHead(session, directory, replica, &script);
        result = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    auto closing = session->close();
    co_await std::move(closing);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}

Snapshot makeSignedSnapshot(const P256SoftwareKey& signer, const QString& company, const SyncScope& scope,
                            SnapshotCut cut, RowStates rows, qint64 at, std::optional<QString> prev, QString minApp)
{
    // Built unsigned first, because the signature is made over the bytes this object gives.
    Snapshot snapshot(Snapshot::currentFormat, std::move(minApp), company, scope, signer.deviceId(), std::move(cut),
                      std::move(prev), at, std::move(rows));
    return snapshot.withSignature(signer.signNow(snapshot.signingBytes()));
}

// The slice must be above zero, or the loop would never advance. Five rows with a slice of 2 give
// rows frames of 2, 2 and 1; no rows give the header frame alone.
QList<Json> snapshotFrames(const Snapshot& snapshot, int slice)
{
    QList<Json> frames{Json{{"t", "snapshot"}, {"header", snapshot.headerJson()}}};
    const Json& rows = snapshot.rowsJson();
    for (std::size_t from = 0; from < rows.size(); from += std::size_t(slice)) {
        const std::size_t to = std::min(rows.size(), from + std::size_t(slice));
        frames << Json{{"t", "rows"}, {"rows", Json(rows.begin() + std::ptrdiff_t(from), rows.begin() + std::ptrdiff_t(to))}};
    }
    return frames;
}

// A frame that is no object, or whose "t" is missing or not a string, gives an empty string rather
// than an exception.
QString frameTypeOf(const Json& frame)
{
    if (!frame.is_object())
        return {};
    const auto it = frame.find("t");
    return it != frame.end() && it->is_string() ? json::fromUtf8(it->get_ref<const std::string&>()) : QString();
}

QStringList frameTypesOf(const QList<Json>& frames)
{
    QStringList types;
    for (const Json& frame : frames)
        types << frameTypeOf(frame);
    return types;
}

} // namespace tarvo::testing
