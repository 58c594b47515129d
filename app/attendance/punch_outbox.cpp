/*
 * Keeps punches that have not reached the head as one JSON array under a single store key, and
 * sends them one by one. Every change reads the whole array, alters it and writes it back, so
 * appends and removals share the `edits` queue; two overlapping rewrites would otherwise lose one
 * of the changes. Flushes have a queue of their own, which lets `add` finish while a flush waits
 * for the head. A flush works from a snapshot and takes drafts out by id, so newer ones are left
 * alone.
 */
#include "attendance/punch_outbox.h"

#include "attendance/attendance_log.h"
#include "core/async.h"
#include "core/error.h"
#include "core/iso_time.h"
#include "core/random.h"

namespace tarvo::attendance {

struct PunchOutbox::State {
    std::shared_ptr<KeyValueStore> store;
    // Every rewrite of the stored array, one at a time.
    SerialQueue edits;
    // Flushes, one at a time.
    SerialQueue flushes;
};

namespace {

using State = std::shared_ptr<PunchOutbox::State>;

[[nodiscard]] QCoro::Task<QList<PunchDraft>> readDrafts(std::shared_ptr<KeyValueStore> store)
{
    auto reading = store->read(kOutboxKey);
    const std::optional<QString> text = co_await std::move(reading);
    QList<PunchDraft> drafts;
    // A key that was never written is an empty outbox, while a text that is not an array of drafts
    // throws below.
    if (!text)
        co_return drafts;
    const Json list = json::parse(text->toUtf8());
    for (const Json& item : json::asArray(list, "outbox"))
        drafts.append(PunchDraft::fromJson(json::asObject(item, "draft")));
    co_return drafts;
}

[[nodiscard]] QCoro::Task<void> saveDrafts(std::shared_ptr<KeyValueStore> store, QList<PunchDraft> drafts)
{
    Json list = Json::array();
    for (const PunchDraft& draft : drafts)
        list.push_back(draft.toJson());
    auto writing = store->write(kOutboxKey, QString::fromUtf8(json::dump(list)));
    co_await std::move(writing);
}

// Must run inside `edits`: a rewrite landing between this read and this write would be
// overwritten.
[[nodiscard]] QCoro::Task<void> appendDraft(std::shared_ptr<KeyValueStore> store, PunchDraft draft)
{
    auto reading = readDrafts(store);
    // A failed read leaves here before anything is written, so a stored text that cannot be
    // decoded is kept and not replaced by a one-draft array.
    QList<PunchDraft> drafts = co_await std::move(reading);
    drafts.append(std::move(draft));
    auto saving = saveDrafts(store, std::move(drafts));
    co_await std::move(saving);
}

[[nodiscard]] QCoro::Task<void> removeDraft(std::shared_ptr<KeyValueStore> store, QString id)
{
    auto reading = readDrafts(store);
    QList<PunchDraft> drafts = co_await std::move(reading);
    // The array is read afresh, so a draft appended since the flush took its snapshot survives. An
    // id that is not there changes nothing.
    drafts.removeIf([&id](const PunchDraft& d) { return d.id == id; });
    auto saving = saveDrafts(store, std::move(drafts));
    co_await std::move(saving);
}

// The head out of reach or the transport gone: the draft waits for the next flush.
bool waitsForLater(const sync::CallFailed& failure)
{
    // Any other code counts as the head's answer, and flushNow then drops the draft as refused.
    return failure.code() == QLatin1String("closed") || failure.code() == QLatin1String("failed");
}

[[nodiscard]] QCoro::Task<QList<RefusedDraft>> flushNow(State state, PunchOutbox::Send send)
{
    auto reading = readDrafts(state->store);
    const QList<PunchDraft> working = co_await std::move(reading);
    QList<RefusedDraft> refused;
    for (const PunchDraft& draft : working) {
        // C++ allows no co_await inside a catch handler, so the handlers only note the outcome and
        // the removal is awaited after them.
        std::optional<sync::CallFailed> refusal;
        bool stop = false;
        try {
            auto sending = send(draft);
            co_await std::move(sending);
        } catch (const sync::CallFailed& failure) {
            if (waitsForLater(failure))
                stop = true;
            else
                refusal = failure;
        } catch (...) {
            qCInfo(lcAttendance) << "A punch stays in the outbox:" << errorText(std::current_exception());
            stop = true;
        }
        // With drafts A, B, C and a "closed" on B, A is already out, B and C stay in order, and C
        // is not tried.
        if (stop)
            break;
        if (refusal) {
            qCWarning(lcAttendance) << "The head refused a punch:" << refusal->toString();
            refused.append(RefusedDraft{draft, *refusal});
        }
        const QString id = draft.id;
        // Awaited before the next send, so a flush cut short leaves at most this one finished
        // draft to be sent again, under the same id.
        auto removing = state->edits.run([store = state->store, id] { return removeDraft(store, id); });
        co_await std::move(removing);
    }
    co_return refused;
}

} // namespace

Json PunchDraft::toJson() const
{
    Json object{{"id", id}, {"kind", kind}, {"at", toIsoUtc(at)}};
    if (position)
        object["position"] = *position;
    return object;
}

PunchDraft PunchDraft::fromJson(const Json& object)
{
    PunchDraft draft;
    draft.id = json::getString(object, "id");
    draft.kind = json::getString(object, "kind");
    draft.at = parseIso(json::getString(object, "at"));
    if (const Json* position = json::optObject(object, "position")) {
        // Checked as a fix (coordinates on the globe), kept as it was read.
        PositionFix::fromJson(*position);
        draft.position = *position;
    }
    return draft;
}

PunchOutbox::PunchOutbox(std::shared_ptr<KeyValueStore> store) : m_state(std::make_shared<State>())
{
    if (!store)
        throw ArgumentError(QStringLiteral("The outbox needs a store"), QStringLiteral("store"), QStringLiteral("null"));
    m_state->store = std::move(store);
}

QCoro::Task<QList<PunchDraft>> PunchOutbox::drafts() const
{
    return readDrafts(m_state->store);
}

QCoro::Task<PunchDraft> PunchOutbox::add(QString kind, QDateTime at, std::optional<Json> position)
{
    // What could not be read back would make every later read of the outbox fail.
    if (position)
        PositionFix::fromJson(*position);
    const PunchDraft draft{uuidV7(), std::move(kind), std::move(at), std::move(position)};
    auto adding = m_state->edits.run([store = m_state->store, draft] { return appendDraft(store, draft); });
    co_await std::move(adding);
    // Reached only after the rewrite has succeeded, so a caller holding the draft knows it was
    // written to the store.
    co_return PunchDraft(draft);
}

QCoro::Task<QList<RefusedDraft>> PunchOutbox::flush(Send send)
{
    return m_state->flushes.run([state = m_state, send = std::move(send)] { return flushNow(state, send); });
}

} // namespace tarvo::attendance
