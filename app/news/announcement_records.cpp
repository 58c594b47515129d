#include "news/announcement_records.h"

#include "news/announcements_labels.h"
#include "news/announcements_strings.h"

#include <QStringList>

namespace tarvo::news {

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

std::optional<QString> textOnly(const Json& map, const char* key)
{
    const auto found = map.find(key);
    if (found == map.end() || !found->is_string())
        return std::nullopt;
    return json::fromUtf8(found->get_ref<const std::string&>());
}

} // namespace

FeedPost FeedPost::fromJson(const Json& map)
{
    json::asObject(map, "post");
    FeedPost post;
    post.id = json::getString(map, "id");
    post.read = json::optBool(map, "read").value_or(false);
    post.pinned = json::optBool(map, "pinned").value_or(false);
    post.title = json::optString(map, "title").value_or(QString());
    post.body = json::optString(map, "body").value_or(QString());
    post.authorName = textOnly(map, "authorName");
    post.publishedAt = readTime(map.value("publishedAt", Json()));
    post.expiresAt = readTime(map.value("expiresAt", Json()));
    return post;
}

QList<FeedPost> readFeedPosts(const Json& answer)
{
    json::asObject(answer, "announcements.feed answer");
    QList<FeedPost> posts;
    for (const Json& post : json::getArray(answer, "posts"))
        posts.append(FeedPost::fromJson(post));
    return posts;
}

FeedRowLook feedRowLook(const FeedPost& post, bool readHere)
{
    FeedRowLook look;
    look.unread = !post.read && !readHere;
    look.icon = post.pinned ? QStringLiteral("push_pin")
                : look.unread ? QStringLiteral("campaign")
                              : QStringLiteral("chat_bubble_outline");
    look.title = post.title;
    QStringList parts;
    if (post.authorName)
        parts.append(*post.authorName);
    parts.append(postedOn(post.publishedAt));
    parts.removeAll(QString());
    look.details = parts.join(kDot);
    return look;
}

QString postMetaOf(const FeedPost& post)
{
    QStringList parts;
    if (post.authorName)
        parts.append(tAnnouncements(QStringLiteral("from"), {*post.authorName}));
    parts.append(postedOn(post.publishedAt));
    if (post.expiresAt)
        parts.append(tAnnouncements(QStringLiteral("validUntil"), {postedOn(post.expiresAt)}));
    parts.removeAll(QString());
    return parts.join(kDot);
}

} // namespace tarvo::news
