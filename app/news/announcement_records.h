#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarvo::news {

// One post as the feed gives it ("announcements.feed").
struct FeedPost {
    QString id;
    bool read = false;
    bool pinned = false;
    QString title;
    QString body;
    // Shown only when the head sends it as a text.
    std::optional<QString> authorName;
    // Times are read leniently: one that does not parse counts as absent.
    std::optional<QDateTime> publishedAt;
    std::optional<QDateTime> expiresAt;

    // Reads one post: "id" must be a text; "read" and "pinned" are flags and "title" and "body"
    // texts when present (absent or null reads as false or empty); a value of another type fails
    // the read naming the field. Other keys are ignored.
    static FeedPost fromJson(const Json& map);
    bool operator==(const FeedPost&) const = default;
};

// The posts of an "announcements.feed" answer: a map whose "posts" is a list of posts.
QList<FeedPost> readFeedPosts(const Json& answer);

// How a post's row in the feed looks: an unread post stands out until it is opened.
struct FeedRowLook {
    QString icon;
    bool unread = false;
    QString title;
    // The author (when known) and when it was published.
    QString details;
};
// `readHere`: the post was opened on this page since the feed was last loaded.
FeedRowLook feedRowLook(const FeedPost& post, bool readHere);
// The line under a post's title on its page: "From Ana · 5 May 2025 09:00 · Valid until ...".
QString postMetaOf(const FeedPost& post);

} // namespace tarvo::news
