#include "person/notice_watcher.h"

#include "core/json.h"
#include "person/head_answers.h"
#include "person/person_failures.h"

namespace tarvo::person {

namespace {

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
    const auto isTrue = [&status](const char* key) {
        if (!status.is_object())
            return false;
        const auto found = status.find(key);
        return found != status.end() && found->is_boolean() && found->get<bool>();
    };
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
    m_subscriptions = {notices, push};
    if (m_notifier)
        m_wakes = connect(m_notifier.get(), &TarvoNotifier::woke, this,
                          [this] { fireAndForget(catchUpThenRegister(QPointer<NoticeWatcher>(this)), QStringLiteral("Catching up after a wake-up")); });
}

QCoro::Task<void> NoticeWatcher::catchUp()
{
    const std::shared_ptr<head_link::ShellLink> link = m_link;
    const std::shared_ptr<TarvoNotifier> notifier = m_notifier;
    const std::shared_ptr<head_link::HeadVault> vault = m_vault;
    auto queued = m_catchUps.run([link, notifier, vault] {
        return swallow(catchUpOnce(link, notifier, vault), QStringLiteral("No notices this time:"));
    });
    co_await std::move(queued);
}

QCoro::Task<void> NoticeWatcher::registerPush()
{
    if (!m_notifier)
        co_return;
    auto registering = swallow(registerWith(m_link, m_notifier), QStringLiteral("No push registration this time:"));
    co_await std::move(registering);
}

QCoro::Task<void> NoticeWatcher::dispose()
{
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
    if (const std::optional<QString> page = textIn(item, "page"); page && page->startsWith(QStringLiteral("/head/")))
        notice.page = page;
    return notice;
}

QCoro::Task<void> NoticeWatcher::catchUpOnce(std::shared_ptr<head_link::ShellLink> link,
                                             std::shared_ptr<TarvoNotifier> notifier,
                                             std::shared_ptr<head_link::HeadVault> vault)
{
    auto reading = vault->read(kCursorKey);
    const std::optional<QString> stored = co_await std::move(reading);
    std::optional<qint64> cursor;
    if (stored) {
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
        if (notices.isEmpty())
            co_return;
        auto showing = notifier->show(notices);
        co_await std::move(showing);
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

NoticeWatcherFactory noticeWatchers()
{
    return [](std::shared_ptr<head_link::ShellLink> link, std::shared_ptr<TarvoNotifier> notifier,
              std::shared_ptr<head_link::HeadVault> vault) -> std::shared_ptr<NoticeWatch> {
        return std::make_shared<NoticeWatcher>(std::move(link), std::move(notifier), std::move(vault));
    };
}

} // namespace tarvo::person
