#pragma once

#include "core/json.h"
#include "news/announcements_labels.h"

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

// One post as the administration list gives it ("announcements.all").
struct AdminPost {
    QString id;
    // "draft", "published" or "archived"; empty when the head sends none.
    QString status;
    bool pinned = false;
    QString title;
    QString body;
    QList<Audience> audiences;
    qint64 readCount = 0;
    qint64 audienceSize = 0;
    std::optional<QDateTime> publishedAt;
    std::optional<QDateTime> expiresAt;

    // Reads one post: "id" must be a text and "audiences" a list of audience maps; "status",
    // "title" and "body" are texts and "readCount" and "audienceSize" integers when present
    // (absent or null reads as empty or 0); a value of another type fails the read naming the
    // field. "pinned" counts only when it is true; times that do not parse count as absent.
    // Other keys are ignored.
    static AdminPost fromJson(const Json& map);
    bool operator==(const AdminPost&) const = default;

    bool isDraft() const { return status == QLatin1String("draft"); }
    bool isPublished() const { return status == QLatin1String("published"); }
    bool isArchived() const { return status == QLatin1String("archived"); }
    // A post whose end time lies before `now`.
    bool hasEnded(const QDateTime& now) const { return expiresAt && *expiresAt < now; }
};

// The posts of an "announcements.all" answer: a list of posts.
QList<AdminPost> readAdminPosts(const Json& answer);

// What the post form offers and the administration rows name: the branches (id to name) and
// the audiences a post can be meant for, from an "announcements.options" answer (a map).
struct PostOptions {
    BranchNames branches;
    QList<Audience> choices{Audience::everyone()};

    static PostOptions fromJson(const Json& answer);
    bool operator==(const PostOptions&) const = default;
};

// The administration page's list: every post and the options, read together.
struct NewsAdministration {
    QList<AdminPost> posts;
    PostOptions options;
    bool operator==(const NewsAdministration&) const = default;
};

// How a post's row in the administration list looks.
struct AdminRowLook {
    QString icon;
    QString title;
    // Its audiences, its state (draft, archived, ended or how many have read it) and, but for a
    // draft, when it was published, joined by " · ".
    QString details;
};
AdminRowLook adminRowLook(const AdminPost& post, const BranchNames& branches, const QDateTime& now);

// One person a post is meant for, and whether they have read it ("announcements.receipts").
struct ReadReceipt {
    std::optional<QString> name;
    QString personId;
    // Set once the person has read the post; `readAt` is when, if the time parses.
    bool read = false;
    std::optional<QDateTime> readAt;

    // Reads one receipt: "personId" must be a text or an integer (shown in its text form),
    // "name" a text or null; "readAt" null or absent while unread. A value of another type
    // fails the read naming the field.
    static ReadReceipt fromJson(const Json& map);
    bool operator==(const ReadReceipt&) const = default;
};

// The receipts of an "announcements.receipts" answer: a list of receipts.
QList<ReadReceipt> readReadReceipts(const Json& answer);

// How a receipt's row looks: a double tick once read, a clock before; the name (the person's
// id without one); when it was read, or "Not read yet".
struct ReceiptRowLook {
    QString icon;
    QString title;
    QString details;
};
ReceiptRowLook receiptRowLook(const ReadReceipt& receipt);

} // namespace tarvo::news
