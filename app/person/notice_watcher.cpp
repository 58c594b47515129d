/*
 * Brings the head's notices to the notifier and registers the device for push wake-ups. A started
 * NoticeWatcher reacts to topic changes and wake-ups on a live link and queues its catch-ups
 * through m_catchUps, while catchUpInBackground builds a link from saved state, catches up once
 * and closes it. Both end in catchUpNotices and keep their place as a cursor in the vault, so with
 * the same vault one continues where the other stopped. They differ on failure: the live path only
 * logs it, the background path shows a fallback notice.
 */
#include "person/notice_watcher.h"

#include "core/json.h"
#include "person/head_answers.h"
#include "person/person_failures.h"
#include "person/person_strings.h"

namespace tarvo::person {

namespace {

// Any exception from the task ends here as a debug line that starts with `what`, so the awaiting
// code sees a normal finish either way.
QCoro::Task<void> swallow(QCoro::Task<void> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (...) {
        qCDebug(lcPerson).noquote() << what << failureText(std::current_exception());
    }
}

QCoro::Task<void> registerWith(std::shared_ptr<head_link::ShellLink> link, std::shared_ptr<TarvoNotifier> notifier)
{
    auto asking = link->call(QStringLiteral("push.status"));
    const Json status = co_await std::move(asking);
    // Only a JSON true counts. A missing key, the number 1, the text "true" or an answer that is
    // no object all read as false.
    const auto isTrue = [&status](const char* key) {
        if (!status.is_object())
            return false;
        const auto found = status.find(key);
        return found != status.end() && found->is_boolean() && found->get<bool>();
    };
    // Unless both flags are true, the notifier is not even asked for a token.
    if (!isTrue("enabled") || !isTrue("relay"))
        co_return;
    auto tokening = notifier->pushToken();
    const std::optional<QString> token = co_await std::move(tokening);
    if (!token)
        co_return;
    auto registering = link->call(QStringLiteral("push.register"), Json{{"token", *token}});
    co_await std::move(registering);
}

QCoro::Task<void> catchUpThenRegister(QPointer<NoticeWatcher> watcher)
{
    auto catching = watcher->catchUp();
    co_await std::move(catching);
    // The watcher can be destroyed while the catch-up is awaited; the QPointer is then null, and
    // going on would call a method on a dead object.
    if (!watcher)
        co_return;
    auto registering = watcher->registerPush();
    co_await std::move(registering);
}

} // namespace

NoticeWatcher::NoticeWatcher(std::shared_ptr<head_link::ShellLink> link, std::shared_ptr<TarvoNotifier> notifier,
                             std::shared_ptr<head_link::HeadVault> vault, QObject* parent)
    : QObject(parent), m_link(std::move(link)), m_notifier(std::move(notifier)), m_vault(std::move(vault))
{
}

void NoticeWatcher::start()
{
    auto* notices = m_link->changesOf(QStringLiteral("notices"), this);
    connect(notices, &head_link::TopicChanges::changes, this,
            [this] { fireAndForget(catchUp(), QStringLiteral("Catching up with the notices")); });
    auto* push = m_link->changesOf(QStringLiteral("push"), this);
    connect(push, &head_link::TopicChanges::changes, this,
            [this] { fireAndForget(registerPush(), QStringLiteral("Registering for wake-ups")); });
    // Kept so that dispose can end both subscriptions before the watcher itself goes.
    m_subscriptions = {notices, push};
    if (m_notifier)
        m_wakes = connect(m_notifier.get(), &TarvoNotifier::woke, this,
                          [this] { fireAndForget(catchUpThenRegister(QPointer<NoticeWatcher>(this)), QStringLiteral("Catching up after a wake-up")); });
}

QCoro::Task<void> NoticeWatcher::catchUp()
{
    // The job captures these copies rather than `this`, so a queued catch-up can still run when
    // the watcher has been destroyed in the meantime.
    const std::shared_ptr<head_link::ShellLink> link = m_link;
    const std::shared_ptr<TarvoNotifier> notifier = m_notifier;
    const std::shared_ptr<head_link::HeadVault> vault = m_vault;
    auto queued = m_catchUps.run([link, notifier, vault] {
        return swallow(catchUpNotices(link, notifier, vault), QStringLiteral("No notices this time:"));
    });
    co_await std::move(queued);
}

QCoro::Task<void> NoticeWatcher::registerPush()
{
    if (!m_notifier)
        co_return;
    // The failure is swallowed here, so a missed registration is simply tried again at the next
    // push change or wake-up.
    auto registering = swallow(registerWith(m_link, m_notifier), QStringLiteral("No push registration this time:"));
    co_await std::move(registering);
}

QCoro::Task<void> NoticeWatcher::dispose()
{
    // The exchange empties the list first, so a second call finds nothing to delete. A
    // subscription already destroyed reads as null through its QPointer, and deleting null does
    // nothing.
    for (const QPointer<QObject>& subscription : std::exchange(m_subscriptions, {}))
        delete subscription.data();
    disconnect(m_wakes);
    co_return;
}

NoticeRecord NoticeWatcher::noticeOf(const Json& item)
{
    NoticeRecord notice;
    notice.id = json::getInt(item, "id");
    notice.title = json::getString(item, "title");
    notice.body = textIn(item, "body").value_or(QString());
    notice.section = textIn(item, "section");
    // A page is kept only when its path starts with "/head/": "/head/leave" passes, "/other"
    // leaves the page unset while the rest of the notice is still shown.
    if (const std::optional<QString> page = textIn(item, "page"); page && page->startsWith(QStringLiteral("/head/")))
        notice.page = page;
    return notice;
}

// Shows what is newer than the cursor, page by page. With a cursor of 10 and a latest of 14, a
// page holding 11 and 12 is shown and 12 is stored; the next request asks after 12, and a page
// ending in 14 reaches the latest and ends the loop. With no cursor and a latest of 14, 14 is
// stored and nothing is shown. With a cursor of 10 and a latest of 3, 3 is stored, also without
// showing anything.
QCoro::Task<void> NoticeWatcher::catchUpNotices(std::shared_ptr<head_link::ShellLink> link,
                                                std::shared_ptr<TarvoNotifier> notifier,
                                                std::shared_ptr<head_link::HeadVault> vault)
{
    auto reading = vault->read(kCursorKey);
    const std::optional<QString> stored = co_await std::move(reading);
    std::optional<qint64> cursor;
    if (stored) {
        // Stored text that is not a number is treated as no cursor, which makes this run a first
        // catch-up.
        bool ok = false;
        const qint64 value = stored->toLongLong(&ok);
        if (ok)
            cursor = value;
    }
    while (true) {
        Json arguments = Json::object();
        if (cursor)
            arguments["after"] = *cursor;
        auto asking = link->call(QStringLiteral("notices.since"), std::move(arguments));
        const Json answer = co_await std::move(asking);
        const qint64 latest = json::getInt(answer, "latest");
        if (!cursor || latest < *cursor) {
            // A first catch-up skips what is there; a head behind the cursor starts it again.
            auto writing = vault->write(kCursorKey, QString::number(latest));
            co_await std::move(writing);
            co_return;
        }
        QList<NoticeRecord> notices;
        for (const Json& item : json::getArray(answer, "notices"))
            notices.append(noticeOf(item));
        // An empty page leaves the stored cursor as it is.
        if (notices.isEmpty())
            co_return;
        auto showing = notifier->show(notices);
        co_await std::move(showing);
        // The cursor moves only after the page was shown, so a failure in show brings the same
        // notices again next time instead of losing them. The last item's id stands for the whole
        // page, which relies on the head sending notices in ascending order of id.
        const qint64 last = notices.constLast().id;
        auto writing = vault->write(kCursorKey, QString::number(last));
        co_await std::move(writing);
        // Done at the head's newest; a page that does not move the cursor ends it too, rather
        // than asking for the same page again and again.
        if (last >= latest || last <= *cursor)
            co_return;
        cursor = last;
    }
}

// Stands in for notices that could not be fetched. It leaves section and page unset, and its id of
// 0 is never written to the cursor, so the real notices still come with the next catch-up that
// succeeds.
NoticeRecord NoticeWatcher::fallbackNotice()
{
    NoticeRecord notice;
    notice.id = 0;
    notice.title = QStringLiteral("Tarvo Work");
    notice.body = t("notice.fallback");
    return notice;
}

QCoro::Task<void> NoticeWatcher::catchUpOnce(std::shared_ptr<head_link::ShellLink> link,
                                             std::shared_ptr<TarvoNotifier> notifier,
                                             std::shared_ptr<head_link::HeadVault> vault)
{
    // The outcome is carried out of the try block in a flag because C++ does not allow co_await
    // inside a catch handler, and showing the fallback has to be awaited.
    bool caughtUp = false;
    try {
        auto catching = catchUpNotices(link, notifier, vault);
        co_await std::move(catching);
        caughtUp = true;
    } catch (...) {
        qCInfo(lcPerson).noquote() << "The notices could not be fetched; saying there is something new:"
                                   << failureText(std::current_exception());
    }
    if (caughtUp)
        co_return;
    // This call stands outside the try block, so a failure to show the fallback goes to the
    // caller.
    auto showing = notifier->show({fallbackNotice()});
    co_await std::move(showing);
}

namespace {

// The saved link state of a background catch-up, written back in the order its changes came.
struct SavedState {
    SavedState(std::shared_ptr<head_link::HeadVault> savedIn, head_link::ShellState saved)
        : vault(std::move(savedIn)), state(std::move(saved))
    {
    }
    std::shared_ptr<head_link::HeadVault> vault;
    head_link::ShellState state;
    SerialQueue writes;
};

// Both parameters are taken by value so that they live in the coroutine while the save is under
// way; `saved` keeps alive the vault that is passed on as a bare pointer.
QCoro::Task<void> writeState(std::shared_ptr<SavedState> saved, head_link::ShellState state)
{
    auto saving = state.save(saved->vault.get());
    co_await std::move(saving);
}

void keepState(const std::shared_ptr<SavedState>& saved, head_link::ShellState state)
{
    // The state in memory changes at once, ahead of the queued write, so the next change builds on
    // it. When an enrolment and then new tokens arrive, the second write holds both, even if the
    // first has not finished.
    saved->state = state;
    auto queued = saved->writes.run([saved, state] { return writeState(saved, state); });
    fireAndForget(std::move(queued), QStringLiteral("Saving the link state after a wake-up"));
}

// An empty job that serves as an end marker in the write queue.
QCoro::Task<void> nothing()
{
    co_return;
}

} // namespace

QCoro::Task<void> NoticeWatcher::catchUpInBackground(std::shared_ptr<TarvoNotifier> notifier, TarvoConfig config,
                                                     std::shared_ptr<head_link::HeadVault> vault,
                                                     TarvoControllerOptions options)
{
    // Uses config.deviceKeys before config is moved into the controller further down; that order
    // has to stay. Without a saved state there is no head to ask, so the function ends without a
    // notice.
    auto loading = head_link::ShellState::load(vault.get(), config.deviceKeys);
    const std::optional<head_link::ShellState> loaded = co_await std::move(loading);
    if (!loaded)
        co_return;
    auto saved = std::make_shared<SavedState>(vault, *loaded);
    // The link's callbacks hold the state weakly, so they do not keep it alive and do nothing once
    // it is gone. The queued writes hold it strongly until they are done.
    std::weak_ptr<SavedState> weak = saved;
    const TarvoController maker(std::move(config), vault, std::move(options));
    std::shared_ptr<head_link::ShellLink> link = maker.linkFor(
        *loaded,
        [weak](const head_link::DeviceEnrolment& enrolment) {
            if (auto on = weak.lock())
                keepState(on, on->state.copyWith(enrolment));
        },
        [weak](const std::vector<sync::RelayToken>& tokens) {
            if (auto on = weak.lock())
                keepState(on, on->state.copyWith(std::nullopt, tokens));
        });
    // Held back rather than thrown at once, so that the link is closed and the pending writes are
    // finished even when the catch-up fails. It is thrown again at the very end.
    std::exception_ptr failure;
    try {
        auto catching = catchUpOnce(link, notifier, vault);
        co_await std::move(catching);
    } catch (...) {
        failure = std::current_exception();
    }
    // Closed before the end marker is queued, so a state change reported during closing still gets
    // its write in ahead of it.
    auto closing = link->close();
    co_await std::move(closing);
    // The state's last changes are written before the wake-up ends.
    auto written = saved->writes.run([] { return nothing(); });
    // The marker's turn comes after the writes queued before it, so awaiting it waits for them
    // too, although keepState started them without awaiting.
    co_await std::move(written);
    if (failure)
        std::rethrow_exception(failure);
}

NoticeWatcherFactory noticeWatchers()
{
    // The watcher is returned idle: it subscribes to nothing until start() is called.
    return [](std::shared_ptr<head_link::ShellLink> link, std::shared_ptr<TarvoNotifier> notifier,
              std::shared_ptr<head_link::HeadVault> vault) -> std::shared_ptr<NoticeWatch> {
        return std::make_shared<NoticeWatcher>(std::move(link), std::move(notifier), std::move(vault));
    };
}

} // namespace tarvo::person

#include "moc_notice_watcher.cpp"
