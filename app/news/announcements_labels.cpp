/*
 * Supplies the labels, times and audience lists of the announcements, and builds what a post sends
 * to the head. Names read by branchNames are passed into audienceLabel, which hands roles on to
 * roleLabel; an unknown branch or role shows as its raw id. Single values are read leniently
 * through textIn, while entries of the options and audience lists must have their texts or the
 * read fails. The audience functions return new lists and leave the caller's unchanged.
 */
#include "news/announcements_labels.h"

#include "news/announcements_strings.h"

#include "core/iso_time.h"
#include "core/local_dates.h"

namespace tarvo::news {

namespace {

// Any value that is no text, null included, gives none; readTime and Audience::fromJson get their
// leniency from here.
std::optional<QString> textIn(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return json::fromUtf8(value.get_ref<const std::string&>());
}

QString branchName(const BranchNames& branches, const QString& id)
{
    return branches.value(id, id);
}

} // namespace

BranchNames branchNames(const Json& options)
{
    BranchNames names;
    // Options that are no map give an empty result, so labels fall back to the ids.
    const Json* list = options.is_object() ? json::optArray(options, "branches") : nullptr;
    if (!list)
        return names;
    for (const Json& branch : *list)
        names.insert(json::getString(branch, "key"), json::getString(branch, "label"));
    return names;
}

QString roleLabel(const QString& role, const BranchNames& branches)
{
    if (role == QLatin1String("admin"))
        return tAnnouncements(QStringLiteral("roles.admin"));
    static const QString manager = QStringLiteral("manager@");
    // With "manager@b1", cutting off the 8 characters of the prefix leaves "b1", which is looked
    // up among the branch names.
    if (role.startsWith(manager))
        return tAnnouncements(QStringLiteral("roles.manager"), {branchName(branches, role.mid(manager.size()))});
    return role;
}

QString audienceLabel(const Json& kind, const Json& key, const BranchNames& branches)
{
    // A kind that is no text becomes empty, matches neither branch nor role below, and so gets the
    // label for everyone.
    return audienceLabel(Audience{textIn(kind).value_or(QString()), textIn(key)}, branches);
}

QString audienceLabel(const Audience& audience, const BranchNames& branches)
{
    if (audience.kind == QLatin1String("branch") && audience.key)
        return tAnnouncements(QStringLiteral("audience.branch"), {branchName(branches, *audience.key)});
    if (audience.kind == QLatin1String("role") && audience.key)
        return roleLabel(*audience.key, branches);
    // Reached by kind "all", by an unknown kind, and by a branch or role without a key.
    return tAnnouncements(QStringLiteral("audience.all"));
}

Audience Audience::fromJson(const Json& map)
{
    json::asObject(map, "audience");
    return Audience{textIn(map.value("kind", Json())).value_or(QString()), textIn(map.value("key", Json()))};
}

std::optional<QDateTime> readTime(const Json& value)
{
    // Lenient twice: a value that is no text and a text that doesn't parse both give none.
    const std::optional<QString> text = textIn(value);
    if (!text)
        return std::nullopt;
    return tryParseIso(*text);
}

QString postedOn(const Json& value)
{
    return postedOn(readTime(value));
}

QString postedOn(const std::optional<QDateTime>& time)
{
    // The empty text is what callers filter out before joining parts.
    if (!time)
        return QString();
    return formatDateTime(*time);
}

QList<Audience> audienceChoices(const Json& options)
{
    // Everyone comes first and is offered even when the options can't be used.
    QList<Audience> choices{Audience::everyone()};
    if (!options.is_object())
        return choices;
    if (const Json* branches = json::optArray(options, "branches")) {
        for (const Json& branch : *branches)
            choices.append(Audience{QStringLiteral("branch"), json::getString(branch, "key")});
    }
    if (const Json* roles = json::optArray(options, "roles")) {
        for (const Json& role : *roles)
            choices.append(Audience{QStringLiteral("role"), json::getString(role, "key")});
    }
    return choices;
}

QList<Audience> audiencesOf(const Json& post)
{
    const Json* list = post.is_object() ? json::optArray(post, "audiences") : nullptr;
    if (!list)
        return {Audience::everyone()};
    QList<Audience> audiences;
    for (const Json& audience : *list)
        audiences.append(Audience{json::getString(audience, "kind"), json::optString(audience, "key")});
    return distinctAudiences(audiences);
}

QList<Audience> distinctAudiences(const QList<Audience>& audiences)
{
    // Compares kind and key together, so a branch and a role with the same key both stay; A, B, A
    // becomes A, B.
    QList<Audience> distinct;
    for (const Audience& audience : audiences) {
        if (!distinct.contains(audience))
            distinct.append(audience);
    }
    return distinct;
}

QList<Audience> toggleAudience(QList<Audience> chosen, const Audience& choice, bool selected)
{
    if (!selected) {
        // Leaving the last audience gives an empty list; everyone is not put back.
        chosen.removeAll(choice);
        return chosen;
    }
    if (choice.isEveryone())
        return {choice};
    // Choosing branch b1 while everyone is chosen leaves only b1. The check that follows keeps a
    // second click from adding it twice.
    chosen.removeIf([](const Audience& audience) { return audience.isEveryone(); });
    if (!chosen.contains(choice))
        chosen.append(choice);
    return chosen;
}

QDateTime endOfDay(const QDate& day)
{
    // The seconds are 0, so AdminPost::hasEnded turns true just after 23:59:00. The day is that of
    // the device: at UTC+7 this time is sent as 16:59 UTC.
    return QDateTime(day, QTime(23, 59), Qt::LocalTime);
}

Json postPayload(const QString& title, const QString& body, const QList<Audience>& audiences, bool pinned,
                 const std::optional<QDateTime>& expires)
{
    // Created as an array from the start, so a post without audiences sends an empty list and not
    // null.
    Json list = Json::array();
    for (const Audience& audience : audiences)
        list.push_back(audience.toJson());
    return Json{{"title", title},
                {"body", body},
                {"audiences", std::move(list)},
                {"pinned", pinned},
                {"expiresAt", expires ? Json(toIsoUtc(*expires)) : Json(nullptr)}};
}

} // namespace tarvo::news
