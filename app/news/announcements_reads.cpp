/*
 * Turns the backend's JSON answers into typed records and sends the commands that change posts.
 * Each coroutine takes the shared backend and its other arguments by value, so they stay alive in
 * the coroutine frame while a request is pending. The reads and markRead() go through call() and
 * parse the answer after the await; the remaining changes go through command(), whose result is
 * dropped. Exceptions are not caught here, so a failed request or parse reaches whoever awaits the
 * task.
 */
#include "news/announcements_reads.h"

namespace tarvo::news {

QCoro::Task<QList<FeedPost>> readFeed(std::shared_ptr<AnnouncementsBackend> backend)
{
    auto calling = backend->call(QStringLiteral("announcements.feed"), Json::object());
    const Json answer = co_await std::move(calling);
    co_return readFeedPosts(answer);
}

QCoro::Task<NewsAdministration> readAdministration(std::shared_ptr<AnnouncementsBackend> backend)
{
    auto all = backend->call(QStringLiteral("announcements.all"), Json::object());
    const Json posts = co_await std::move(all);
    NewsAdministration read;
    read.posts = readAdminPosts(posts);
    // Requested only once the list has been answered and parsed, so a failure there skips this
    // call.
    auto reading = backend->call(QStringLiteral("announcements.options"), Json::object());
    const Json options = co_await std::move(reading);
    read.options = PostOptions::fromJson(options);
    co_return read;
}

QCoro::Task<QList<ReadReceipt>> readReceipts(std::shared_ptr<AnnouncementsBackend> backend, QString id)
{
    auto calling = backend->call(QStringLiteral("announcements.receipts"), Json{{"id", id}});
    const Json answer = co_await std::move(calling);
    co_return readReadReceipts(answer);
}

QCoro::Task<qint64> markRead(std::shared_ptr<AnnouncementsBackend> backend, QString id)
{
    auto calling = backend->call(QStringLiteral("announcements.read"), Json{{"id", id}});
    const Json answer = co_await std::move(calling);
    co_return json::asInt(answer, "announcements.read answer");
}

QCoro::Task<void> sendCommand(std::shared_ptr<AnnouncementsBackend> backend, QString name, Json args)
{
    auto sending = backend->command(std::move(name), std::move(args));
    co_await std::move(sending);
}

// Only title and body are compared, by exact text, so a post with another audience or end date
// still counts. If two of three listed posts match both, the result is 2.
QCoro::Task<qsizetype> countSamePosts(std::shared_ptr<AnnouncementsBackend> backend, Json payload)
{
    auto all = backend->call(QStringLiteral("announcements.all"), Json::object());
    const Json posts = co_await std::move(all);
    const QString title = json::getString(payload, "title");
    const QString body = json::getString(payload, "body");
    qsizetype same = 0;
    for (const AdminPost& post : readAdminPosts(posts)) {
        if (post.title == title && post.body == body)
            ++same;
    }
    co_return same;
}

QCoro::Task<void> savePost(std::shared_ptr<AnnouncementsBackend> backend, QString id, Json payload, bool publish)
{
    if (id.isEmpty()) {
        Json args = std::move(payload);
        // A new post carries the publish choice inside its one command; an existing post needs a
        // second command for it.
        args["publish"] = publish;
        auto posting = backend->command(QStringLiteral("announcements.post"), std::move(args));
        co_await std::move(posting);
        co_return;
    }
    Json args{{"id", id}};
    // The payload is laid over the id, so a payload with its own "id" key would replace the one
    // passed in.
    for (auto it = payload.begin(); it != payload.end(); ++it)
        args[it.key()] = it.value();
    auto updating = backend->command(QStringLiteral("announcements.update"), std::move(args));
    co_await std::move(updating);
    // Reached only when the update did not throw. If publishing then fails, the update has already
    // been sent and the caller sees the exception.
    if (publish) {
        auto publishing = backend->command(QStringLiteral("announcements.publish"), Json{{"id", id}});
        co_await std::move(publishing);
    }
}

} // namespace tarvo::news
