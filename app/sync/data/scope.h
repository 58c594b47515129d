#pragma once

#include "core/error.h"

#include <QHashFunctions>
#include <QString>

#include <compare>
#include <functional>
#include <optional>

namespace tarvo::sync {

// The levels of scope, in the order scopes are offered to peers.
enum class ScopeLevel { Company, Branch, Restricted, Kiosk };

// "company", "branch", "restricted" or "kiosk".
QString scopeLevelName(ScopeLevel level);

// A unit of replicated data: the company, one branch, the restricted part or one kiosk.
// Branch and kiosk scopes carry an id; company and restricted scopes have none.
class SyncScope {
public:
    static SyncScope company() { return SyncScope(ScopeLevel::Company, {}); }
    static SyncScope restricted() { return SyncScope(ScopeLevel::Restricted, {}); }
    // ArgumentError (argument "id") for an empty id.
    static SyncScope branch(QString id);
    static SyncScope kiosk(QString id);

    // The scope of a text form, or nothing. Exact matches only; the id of "branch:..." and
    // "kiosk:..." is everything after the first colon and may itself hold colons.
    static std::optional<SyncScope> tryParse(QStringView text);
    // The same, but FormatError "Not a sync scope" (with the text as its source) for nothing.
    static SyncScope parse(const QString& text);

    ScopeLevel level() const { return m_level; }
    // Empty for company and restricted scopes.
    const QString& id() const { return m_id; }

    // "company", "branch:<id>", "restricted" or "kiosk:<id>".
    QString toString() const;

    // Plain string comparison of the text forms.
    int compareTo(const SyncScope& other) const;
    friend bool operator==(const SyncScope& a, const SyncScope& b) { return a.m_level == b.m_level && a.m_id == b.m_id; }
    friend std::strong_ordering operator<=>(const SyncScope& a, const SyncScope& b) { return a.compareTo(b) <=> 0; }

private:
    SyncScope(ScopeLevel level, QString id) : m_level(level), m_id(std::move(id)) {}

    ScopeLevel m_level;
    QString m_id;
};

size_t qHash(const SyncScope& scope, size_t seed = 0) noexcept;

} // namespace tarvo::sync

template <>
struct std::hash<tarvo::sync::SyncScope> {
    size_t operator()(const tarvo::sync::SyncScope& scope) const noexcept { return tarvo::sync::qHash(scope); }
};
