/*
 * Reads the head's announcement answers into records, and turns those records into the icons and
 * texts of the rows. The two steps are separate: the fromJson functions check types and may throw,
 * while the look functions work on records already read. The list readers keep the order of the
 * answer and pass on a failure from any entry, so one bad entry fails the whole list. Times go
 * through readTime and postedOn, where a missing one ends up as an empty text that is removed
 * before joining.
 */
#include "news/announcement_records.h"

#include "news/announcements_labels.h"
#include "news/announcements_strings.h"

#include <QStringList>

namespace tarvo::news {

namespace {

// Put between parts by join, which also separates empty ones; callers therefore remove empty parts
// first.
const QString kDot = QStringLiteral(" \u00B7 ");

// A missing key and a value that is no text both give none, whereas json::optString fails on a
// wrong type.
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
    // Checked before any field, so a list or a plain text is reported as a bad "post" and not as a
    // bad field.
    json::asObject(map, "post");
    FeedPost post;
    post.id = json::getString(map, "id");
    post.read = json::optBool(map, "read").value_or(false);
    post.pinned = json::optBool(map, "pinned").value_or(false);
    post.title = json::optString(map, "title").value_or(QString());
    post.body = json::optString(map, "body").value_or(QString());
    post.authorName = textOnly(map, "authorName");
    // The null default lets an absent key take the same path in readTime as a value that is no
    // text.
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
    // `readHere` marks the row as read without changing the record, which keeps the head's value
    // until the next load.
    look.unread = !post.read && !readHere;
    // Pinned wins over unread for the icon only: a pinned unread post shows the pin while `unread`
    // stays true.
    look.icon = post.pinned ? QStringLiteral("push_pin")
                : look.unread ? QStringLiteral("campaign")
                              : QStringLiteral("chat_bubble_outline");
    look.title = post.title;
    QStringList parts;
    if (post.authorName)
        parts.append(*post.authorName);
    parts.append(postedOn(post.publishedAt));
    // With author Ana and no valid time the parts are "Ana" and an empty text; without this step
    // the line would end in a dangling dot.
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
    // Needs its own check: the label around an empty date would not be empty, so removeAll below
    // would leave it in.
    if (post.expiresAt)
        parts.append(tAnnouncements(QStringLiteral("validUntil"), {postedOn(post.expiresAt)}));
    parts.removeAll(QString());
    return parts.join(kDot);
}

AdminPost AdminPost::fromJson(const Json& map)
{
    json::asObject(map, "post");
    AdminPost post;
    post.id = json::getString(map, "id");
    post.status = json::optString(map, "status").value_or(QString());
    // A comparison instead of json::optBool, so a wrong type such as the text "true" reads as not
    // pinned and doesn't fail the post.
    post.pinned = map.value("pinned", Json()) == true;
    post.title = json::optString(map, "title").value_or(QString());
    post.body = json::optString(map, "body").value_or(QString());
    for (const Json& audience : json::getArray(map, "audiences"))
        post.audiences.append(Audience::fromJson(audience));
    post.readCount = json::optInt(map, "readCount").value_or(0);
    post.audienceSize = json::optInt(map, "audienceSize").value_or(0);
    post.publishedAt = readTime(map.value("publishedAt", Json()));
    post.expiresAt = readTime(map.value("expiresAt", Json()));
    return post;
}

QList<AdminPost> readAdminPosts(const Json& answer)
{
    // Here the answer itself is the list; the feed wraps its list in a map under "posts".
    QList<AdminPost> posts;
    for (const Json& post : json::asArray(answer, "announcements.all answer"))
        posts.append(AdminPost::fromJson(post));
    return posts;
}

PostOptions PostOptions::fromJson(const Json& answer)
{
    json::asObject(answer, "announcements.options answer");
    // Both values come from the same answer: the names label the rows, the choices fill the form.
    return PostOptions{branchNames(answer), audienceChoices(answer)};
}

AdminRowLook adminRowLook(const AdminPost& post, const BranchNames& branches, const QDateTime& now)
{
    AdminRowLook look;
    // The state is tested before the pin, so a pinned draft still shows as a draft and a pinned
    // archived post as archived.
    look.icon = post.isDraft()      ? QStringLiteral("edit_note")
                : post.isArchived() ? QStringLiteral("archive")
                : post.pinned       ? QStringLiteral("push_pin")
                                    : QStringLiteral("campaign");
    look.title = post.title;
    QStringList parts;
    for (const Audience& audience : post.audiences)
        parts.append(audienceLabel(audience, branches));
    // Exactly one state is added. The end time counts only for a post that is neither draft nor
    // archived, and the read count is the fallback for any other status: 3 readers of 10 fill the
    // text with "3" and "10".
    if (post.isDraft())
        parts.append(tAnnouncements(QStringLiteral("admin.draft")));
    else if (post.isArchived())
        parts.append(tAnnouncements(QStringLiteral("admin.archived")));
    else if (post.hasEnded(now))
        parts.append(tAnnouncements(QStringLiteral("admin.ended")));
    else
        parts.append(tAnnouncements(QStringLiteral("admin.readBy"),
                                    {QString::number(post.readCount), QString::number(post.audienceSize)}));
    if (!post.isDraft())
        parts.append(postedOn(post.publishedAt));
    parts.removeAll(QString());
    look.details = parts.join(kDot);
    return look;
}

ReadReceipt ReadReceipt::fromJson(const Json& map)
{
    json::asObject(map, "receipt");
    ReadReceipt receipt;
    receipt.name = json::optString(map, "name");
    const Json& person = json::at(map, "personId");
    // An integer 42 becomes "42"; anything else must pass getString, which fails on a value that
    // is no text.
    if (person.is_number_integer())
        receipt.personId = QString::number(person.get<qint64>());
    else
        receipt.personId = json::getString(map, "personId");
    const auto readAt = map.find("readAt");
    // Any value but null counts as read, even one that is no valid time. Such a receipt has `read`
    // true and no `readAt`, so its row gets the double tick with empty details.
    receipt.read = readAt != map.end() && !readAt->is_null();
    receipt.readAt = receipt.read ? readTime(*readAt) : std::nullopt;
    return receipt;
}

QList<ReadReceipt> readReadReceipts(const Json& answer)
{
    QList<ReadReceipt> receipts;
    for (const Json& receipt : json::asArray(answer, "announcements.receipts answer"))
        receipts.append(ReadReceipt::fromJson(receipt));
    return receipts;
}

ReceiptRowLook receiptRowLook(const ReadReceipt& receipt)
{
    ReceiptRowLook look;
    look.icon = receipt.read ? QStringLiteral("done_all") : QStringLiteral("schedule");
    look.title = receipt.name.value_or(receipt.personId);
    look.details = receipt.read ? postedOn(receipt.readAt) : tAnnouncements(QStringLiteral("admin.notRead"));
    return look;
}

} // namespace tarvo::news
