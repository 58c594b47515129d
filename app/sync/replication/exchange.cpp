/*
 * Runs one sync exchange with a peer over a secure session. This side sends a purpose record and
 * its state, then passes each incoming frame to an ExchangeReader and sends back whatever that
 * answers, until the peer's "done" arrives. The peer's state is answered with chains, snapshots
 * and batches; those received go into the shared directory and replica. A refused item is noted in
 * the result and skipped, while other failures end the exchange. The session is closed in both
 * cases.
 */
#include "sync/replication/exchange.h"

#include "sync/data/access_rules.h"
#include "sync/crypto/canonical_json.h"
#include "sync/data/changes.h"
#include "sync/data/scope.h"
#include "sync/sync_log.h"

#include <QSet>

#include <algorithm>
#include <exception>

namespace tarvo::sync {

namespace {

QString frameType(const Json& frame)
{
    const auto it = frame.find("t");
    // A missing or non-text type gives an empty string, which matches no branch in the reader, so
    // such a frame is ignored.
    if (it == frame.end() || !it->is_string())
        return {};
    return json::fromUtf8(it->get_ref<const std::string&>());
}

Json chainJson(const CertificateChain& chain)
{
    Json list = Json::array();
    for (const DeviceCertificate& certificate : chain)
        list.push_back(certificate.toJson());
    return list;
}

Json scopeTexts(const QList<SyncScope>& scopes)
{
    Json list = Json::array();
    for (const SyncScope& scope : scopes)
        list.push_back(scope.toString());
    return list;
}

// The rows a snapshot header announces, or nothing when "count" is not a whole number.
std::optional<qint64> announcedCount(const Json& header)
{
    if (!header.is_object())
        return std::nullopt;
    const auto it = header.find("count");
    if (it == header.end() || !it->is_number_integer())
        return std::nullopt;
    const qint64 count = it->get<qint64>();
    // This also catches unsigned counts too large for qint64, which turn negative in the
    // conversion: 2^64 - 1 becomes -1.
    if (count < 0)
        return std::nullopt;
    return count;
}

// The refusal when `failure` refuses only the item it came with: the exchange skips the item and
// goes on. A batch or snapshot is refused by its checks (BatchRejected, AppTooOld) or when it
// does not parse or merge (FormatError, ArgumentError); a certificate chain by its check
// (CertificateRejected). Nothing when the failure must end the exchange.
std::optional<SkippedItem> refusedItem(ExchangeItem item, const std::exception_ptr& failure)
{
    const auto refused = [item](const Error& e) { return SkippedItem{item, e.toString()}; };
    // Rethrowing lets the handlers sort the failure by type. A handler whose item doesn't fit
    // returns nothing and falls through to the end: a CertificateRejected raised while taking a
    // batch, or a FormatError with a chain, ends the exchange.
    try {
        std::rethrow_exception(failure);
    } catch (const CertificateRejected& e) {
        if (item == ExchangeItem::Chain)
            return refused(e);
    } catch (const BatchRejected& e) {
        if (item != ExchangeItem::Chain)
            return refused(e);
    } catch (const AppTooOld& e) {
        if (item != ExchangeItem::Chain)
            return refused(e);
    } catch (const FormatError& e) {
        if (item != ExchangeItem::Chain)
            return refused(e);
    } catch (const ArgumentError& e) {
        if (item != ExchangeItem::Chain)
            return refused(e);
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

int SyncResult::skippedCount(ExchangeItem item) const
{
    return int(std::count_if(skipped.begin(), skipped.end(), [item](const SkippedItem& s) { return s.item == item; }));
}

QByteArray encodeExchangeFrame(const Json& frame)
{
    return canonicalJsonBytes(frame);
}

Json decodeExchangeFrame(const QByteArray& bytes)
{
    Json frame = json::parse(bytes);
    // The reader looks members up by name, so anything but an object is stopped here. The error
    // quotes at most the first 64 bytes, however long the frame is.
    if (!frame.is_object())
        throw FormatError(QStringLiteral("An exchange frame is not a JSON object"), QString::fromUtf8(bytes.left(64)));
    return frame;
}

QCoro::Task<Json> exchangeStateFrame(std::shared_ptr<Replica> replica, DeviceCertificate peer)
{
    QList<SyncScope> scopes;
    // Only scopes the peer's certificate lets it read are announced, and snapshot marks are asked
    // for those alone.
    for (const SyncScope& scope : replica->scopes()) {
        if (mayRead(peer, scope))
            scopes << scope;
    }
    auto marksTask = replica->snapshotMarks(scopes);
    const QMap<SyncScope, SnapshotMark> marks = co_await std::move(marksTask);
    // Read after the marks, so the vector covers at least what the snapshots cut.
    const VersionVector vector = replica->versionVector();
    Json snaps = Json::object();
    for (auto it = marks.cbegin(); it != marks.cend(); ++it)
        snaps[it.key().toString().toStdString()] = it.value().toJson();
    co_return Json{{"t", "state"}, {"v", 1}, {"scopes", scopeTexts(scopes)}, {"vv", vector.toJson()}, {"snaps", snaps}};
}

// Builds the whole answer to a peer's state before any of it is sent. The chain must not be empty,
// since its first certificate, the leaf, decides what the peer may read; ExchangeReader's
// constructor ensures this. The arguments are held by value, so the reference to the leaf stays
// valid across the co_await.
QCoro::Task<QList<Json>> answerExchangeState(Json state, std::shared_ptr<const CertificateDirectory> directory,
                                             std::shared_ptr<Replica> replica, CertificateChain peerChain)
{
    const DeviceCertificate& peer = peerChain.first();
    QList<SyncScope> serve;
    for (const Json& text : json::getArray(state, "scopes")) {
        if (!text.is_string())
            continue;
        const std::optional<SyncScope> scope = SyncScope::tryParse(json::fromUtf8(text.get_ref<const std::string&>()));
        // The peer's list is only a request: scopes that are unparsable, not held here, not
        // readable by the peer or repeated are dropped without failing the exchange.
        if (scope && replica->holds(*scope) && mayRead(peer, *scope) && !serve.contains(*scope))
            serve << *scope;
    }
    const VersionVector vector = VersionVector::fromJson(json::getObject(state, "vv"));
    QMap<SyncScope, SnapshotMark> marks;
    if (const Json* snaps = json::optObject(state, "snaps")) {
        for (auto it = snaps->begin(); it != snaps->end(); ++it) {
            const std::optional<SyncScope> scope = SyncScope::tryParse(json::fromUtf8(it.key()));
            if (scope)
                marks.insert(*scope, SnapshotMark::fromJson(it.value()));
        }
    }

    auto offerTask = replica->offerFor(vector, serve, marks);
    const Offer offer = co_await std::move(offerTask);

    // Collects whose chains the receiver needs: batch authors, snapshot signers and the devices on
    // the peer's own chain, each once. Ids without a stored chain are left out below.
    QStringList ids;
    const auto note = [&ids](const QString& id) {
        if (!ids.contains(id))
            ids << id;
    };
    for (const ChangeBatch& batch : offer.batches)
        note(batch.author());
    for (const Snapshot& snapshot : offer.snapshots)
        note(snapshot.signer());
    for (const DeviceCertificate& certificate : peerChain)
        note(certificate.device);
    Json chains = Json::array();
    for (const QString& id : ids) {
        if (const std::optional<CertificateChain> chain = directory->knownChainOf(id))
            chains.push_back(chainJson(*chain));
    }

    QList<Json> frames;
    // Frames are handled in the order sent, so the chains must lead: the receiver's directory then
    // has them before it reads what those devices signed.
    frames << Json{{"t", "certs"}, {"chains", chains}};
    for (const Snapshot& snapshot : offer.snapshots) {
        frames << Json{{"t", "snapshot"}, {"header", snapshot.headerJson()}};
        const Json& rows = snapshot.rowsJson();
        // With a limit of N, 2N + 1 rows go out as frames of N, N and 1. An empty snapshot sends
        // no rows frame; the reader completes it from the header alone.
        for (std::size_t from = 0; from < rows.size(); from += kSnapshotRowsPerFrame) {
            const std::size_t to = std::min(rows.size(), from + std::size_t(kSnapshotRowsPerFrame));
            frames << Json{{"t", "rows"}, {"rows", Json(rows.begin() + std::ptrdiff_t(from), rows.begin() + std::ptrdiff_t(to))}};
        }
    }
    for (const ChangeBatch& batch : offer.batches)
        frames << Json{{"t", "batch"}, {"batch", batch.toJson()}};
    if (!offer.behind.isEmpty())
        frames << Json{{"t", "behind"}, {"scopes", scopeTexts(offer.behind)}};
    // This must stay last, because the receiver stops reading at "done". The number covers
    // batches, not snapshots.
    frames << Json{{"t", "done"}, {"sent", offer.batches.size()}};
    co_return frames;
}

ExchangeReader::ExchangeReader(std::shared_ptr<CertificateDirectory> directory, std::shared_ptr<Replica> replica,
                               CertificateChain peerChain)
    : m_directory(std::move(directory)), m_replica(std::move(replica)), m_peerChain(std::move(peerChain))
{
    if (m_peerChain.isEmpty())
        throw ArgumentError(QStringLiteral("The peer has no certificate chain"), QStringLiteral("peerChain"));
}

QCoro::Task<ExchangeReader::Step> ExchangeReader::handle(Json frame)
{
    Step step;
    const QString type = frameType(frame);
    if (type == QLatin1String("state")) {
        auto answerTask = answerExchangeState(frame, m_directory, m_replica, m_peerChain);
        step.answer = co_await std::move(answerTask);
        // Set only once the answer has been built, so a state that can't be answered leaves no
        // peer vector in the result.
        m_result.peerVector = VersionVector::fromJson(json::getObject(frame, "vv"));
        // Counted from the frames just built; the caller sends them after this step returns.
        for (const Json& out : step.answer) {
            const QString sent = frameType(out);
            if (sent == QLatin1String("batch"))
                ++m_result.sentBatches;
            else if (sent == QLatin1String("snapshot"))
                ++m_result.sentSnapshots;
        }
    } else if (type == QLatin1String("certs")) {
        takeChains(frame);
    } else if (type == QLatin1String("batch")) {
        const auto it = frame.find("batch");
        auto takeTask = takeBatch(it == frame.end() ? Json() : *it);
        co_await std::move(takeTask);
    } else if (type == QLatin1String("snapshot")) {
        const auto it = frame.find("header");
        // A missing header becomes a null value, which has no readable count and so goes straight
        // to install. A new header also replaces an unfinished one, along with the rows gathered
        // for it.
        m_pendingHeader = it == frame.end() ? Json() : *it;
        m_rows = Json::array();
        const std::optional<qint64> count = announcedCount(*m_pendingHeader);
        // A header that announces no readable count can't be completed: it is refused at once.
        if (!count || *count == 0) {
            auto installTask = install();
            co_await std::move(installTask);
        }
    } else if (type == QLatin1String("rows")) {
        // Rows without a pending header are ignored. This lets the remaining rows frames of a
        // snapshot already refused pass by harmlessly.
        if (m_pendingHeader) {
            const auto it = frame.find("rows");
            if (it == frame.end() || !it->is_array()) {
                // Part of a malformed snapshot: the snapshot is refused, the exchange goes on.
                m_pendingHeader.reset();
                m_rows = Json::array();
                m_result.skipped << SkippedItem{ExchangeItem::Snapshot,
                                                FormatError(QStringLiteral("Snapshot rows are not a list"), {}).toString()};
            } else {
                for (const Json& row : *it)
                    m_rows.push_back(row);
                // For 250 announced rows arriving as 100, 100 and 50, the third frame starts the
                // install. Surplus rows start it too and are handed over with the rest. A header
                // still pending here has a positive count, as others were dealt with on arrival.
                if (qint64(m_rows.size()) >= announcedCount(*m_pendingHeader).value_or(0)) {
                    auto installTask = install();
                    co_await std::move(installTask);
                }
            }
        }
    }
    // "behind" is accepted; nothing here follows from it. Other types are ignored.
    step.done = type == QLatin1String("done");
    co_return step;
}

// Either records the refusal and returns, or rethrows the failure, which then leaves handle and
// ends the exchange.
void ExchangeReader::skip(ExchangeItem item, std::exception_ptr failure)
{
    std::optional<SkippedItem> refused = refusedItem(item, failure);
    if (!refused)
        std::rethrow_exception(failure);
    // Indexed by the value of ExchangeItem, so the names must follow the order of its enumerators.
    static const char* const kinds[] = {"batch", "snapshot", "certificate chain"};
    qCInfo(lcSync).noquote() << QStringLiteral("Refused a %1 of the peer and went on:").arg(QLatin1String(kinds[int(item)]))
                             << refused->reason;
    m_result.skipped << std::move(*refused);
}

void ExchangeReader::takeChains(const Json& frame)
{
    for (const Json& chainJson : json::getArray(frame, "chains")) {
        CertificateChain chain;
        for (const Json& certificate : json::asArray(chainJson, "chain"))
            chain << DeviceCertificate::fromJson(certificate);
        // Only adding the chain is guarded. A refused chain is skipped and the next one tried,
        // whereas a certificate that can't be parsed throws from the loop above and ends the
        // exchange.
        try {
            m_directory->add(chain);
        } catch (...) {
            skip(ExchangeItem::Chain, std::current_exception());
        }
    }
}

QCoro::Task<void> ExchangeReader::takeBatch(Json json)
{
    std::exception_ptr failure;
    try {
        const ChangeBatch batch = readPeerBatch(json);
        auto receiveTask = m_replica->receive(batch);
        const ReceiveResult result = co_await std::move(receiveTask);
        // The change count grows only for a batch applied now; one that wasn't counts as a
        // duplicate and adds no changes.
        if (result == ReceiveResult::Applied) {
            ++m_result.appliedBatches;
            m_result.appliedChanges += int(batch.changes().size());
        } else {
            ++m_result.duplicateBatches;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        skip(ExchangeItem::Batch, failure);
}

QCoro::Task<void> ExchangeReader::install()
{
    // Needs a pending header. Header and rows are taken out before the first co_await, so the
    // reader is ready for another snapshot whether this one succeeds or not. Moving from the
    // optional leaves it engaged, hence the reset.
    const Json header = std::move(*m_pendingHeader);
    m_pendingHeader.reset();
    const Json rows = std::move(m_rows);
    m_rows = Json::array();
    std::exception_ptr failure;
    try {
        const Snapshot snapshot = readPeerSnapshot(header, rows);
        auto installTask = m_replica->installSnapshot(snapshot);
        const SnapshotResult result = co_await std::move(installTask);
        ++m_result.installedSnapshots;
        // The snapshot counts as installed with either result, but its rows are added only when
        // the replica reports Installed.
        if (result == SnapshotResult::Installed)
            m_result.installedRows += int(snapshot.rows().size());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        skip(ExchangeItem::Snapshot, failure);
}

namespace {

[[nodiscard]] QCoro::Task<void> sendFrames(std::shared_ptr<SecureSession> session, QList<Json> frames)
{
    // Each send is awaited before the next starts, which keeps the frames in the order the
    // receiver relies on.
    for (const Json& frame : frames) {
        auto sending = session->send(encodeExchangeFrame(frame));
        co_await std::move(sending);
    }
}

[[nodiscard]] QCoro::Task<SyncResult> runExchange(std::shared_ptr<SecureSession> session,
                                                  std::shared_ptr<CertificateDirectory> directory, std::shared_ptr<Replica> replica,
                                                  std::chrono::milliseconds silenceLimit)
{
    // The purpose record goes out ahead of the state, and both are sent before anything is read,
    // so neither side waits for the other to begin.
    QList<Json> opening{purposeRecord(SessionPurpose::Sync)};
    auto stateTask = exchangeStateFrame(replica, session->peer());
    opening << co_await std::move(stateTask);
    auto openingTask = sendFrames(session, opening);
    co_await std::move(openingTask);

    ExchangeReader reader(directory, replica, session->peerChain());
    for (;;) {
        std::optional<QByteArray> bytes;
        try {
            // The limit applies to each wait, not to the whole exchange: with 30 seconds allowed,
            // a peer sending a frame every 20 seconds doesn't time out.
            auto next = session->incoming().next(silenceLimit);
            bytes = co_await std::move(next);
        } catch (const TimeoutError&) {
            throw TimeoutError(QStringLiteral("No frame from the peer within %1 ms").arg(silenceLimit.count()));
        }
        // No bytes means the incoming stream has ended. Before "done" that is a failure, even if
        // every item so far was taken.
        if (!bytes)
            throw SessionRejected(QStringLiteral("The peer closed the session before done"));
        auto handling = reader.handle(decodeExchangeFrame(*bytes));
        const ExchangeReader::Step step = co_await std::move(handling);
        if (!step.answer.isEmpty()) {
            auto answering = sendFrames(session, step.answer);
            co_await std::move(answering);
        }
        // The loop ends at the peer's "done", not at our own. A peer running this same code sends
        // its state first, so our answer has gone out by then.
        if (step.done)
            break;
    }
    co_return SyncResult(reader.result());
}

} // namespace

QCoro::Task<SyncResult> exchange(std::shared_ptr<SecureSession> session, std::shared_ptr<CertificateDirectory> directory,
                                 std::shared_ptr<Replica> replica, std::chrono::milliseconds silenceLimit)
{
    std::optional<SyncResult> result;
    // The failure is kept and rethrown later because co_await isn't allowed inside a catch
    // handler, and the session must be closed first.
    std::exception_ptr failure;
    try {
        auto running = runExchange(session, directory, replica, silenceLimit);
        result = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // Queued frames are delivered before the channel closes; a failed close never hides the
    // exchange's own failure.
    try {
        auto closing = session->close();
        co_await std::move(closing);
    } catch (...) {
        // A close that fails after a successful exchange still fails the call, and the result
        // isn't returned.
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}

} // namespace tarvo::sync
