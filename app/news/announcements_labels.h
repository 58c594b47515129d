#pragma once

#include "core/json.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace tarvo::news {

struct Audience;

// Branch id to branch name.
using BranchNames = QMap<QString, QString>;

// The branch names of an "announcements.options" answer; a later entry with the same key wins.
BranchNames branchNames(const Json& options);
// The label of one audience: "Cabang Pusat" / "Pusat branch", a role's label, else "Semua orang"
// / "Everyone" (also for a branch or role whose key is no text).
QString audienceLabel(const Json& kind, const Json& key, const BranchNames& branches);
QString audienceLabel(const Audience& audience, const BranchNames& branches);
// "Admin", "Manajer Pusat" / "Manager of Pusat", else the role as it came.
QString roleLabel(const QString& role, const BranchNames& branches);
// A time of the head for display: its day in the medium form and its time of day, in local time;
// empty when the value is no time.
QString postedOn(const Json& value);
QString postedOn(const std::optional<QDateTime>& time);
// A time of the head, read leniently: none when absent or not a time.
std::optional<QDateTime> readTime(const Json& value);

// One audience a post is meant for: everyone (kind "all", no key), a branch or a role.
struct Audience {
    QString kind;
    std::optional<QString> key;
    bool operator==(const Audience&) const = default;
    Json toJson() const { return Json{{"kind", kind}, {"key", key ? Json(*key) : Json(nullptr)}}; }
    static Audience everyone() { return Audience{QStringLiteral("all"), std::nullopt}; }
    // Reads one audience of a post: a map whose "kind" and "key" count only as texts (any
    // other value reads as none, and the audience then shows as everyone).
    static Audience fromJson(const Json& map);
    bool isEveryone() const { return kind == QLatin1String("all"); }
};

// The audiences the post form offers: everyone, then each branch, then each role of the options.
QList<Audience> audienceChoices(const Json& options);
// The audiences of an administration post (everyone when it names none).
QList<Audience> audiencesOf(const Json& post);
// `audiences` with each audience once, in their first places.
QList<Audience> distinctAudiences(const QList<Audience>& audiences);
// Chooses (or leaves) one audience: everyone and particular audiences exclude each other.
QList<Audience> toggleAudience(QList<Audience> chosen, const Audience& choice, bool selected);

// The end time of a post ending on `day`: 23:59 local time of that day.
QDateTime endOfDay(const QDate& day);
// What a post carries to the head, in this order: "title", "body", "audiences", "pinned",
// "expiresAt" (UTC with milliseconds, or null).
Json postPayload(const QString& title, const QString& body, const QList<Audience>& audiences, bool pinned,
                 const std::optional<QDateTime>& expires);

} // namespace tarvo::news
