/*
 * Turns scopes into text and back. toString writes the form that tryParse reads, and compareTo
 * orders scopes by that same text, while equality and qHash work on level and id. Two scopes have
 * the same text just when level and id agree, so ordering and equality stay consistent, which a
 * sorted map keyed by scope needs.
 */
#include "sync/data/scope.h"

#include <QHash>

namespace tarvo::sync {

namespace {

const QString companyText = QStringLiteral("company");
const QString restrictedText = QStringLiteral("restricted");
const QString branchPrefix = QStringLiteral("branch:");
const QString kioskPrefix = QStringLiteral("kiosk:");

// make is a plain function pointer, so the lambdas passed in cannot capture; they are written
// inside SyncScope's members because its constructor is private.
SyncScope requireId(QString id, SyncScope (*make)(QString))
{
    if (id.isEmpty())
        throw ArgumentError(QStringLiteral("A branch or kiosk scope needs an id"), QStringLiteral("id"), id);
    return make(std::move(id));
}

} // namespace

QString scopeLevelName(ScopeLevel level)
{
    switch (level) {
    case ScopeLevel::Company:
        return QStringLiteral("company");
    case ScopeLevel::Branch:
        return QStringLiteral("branch");
    case ScopeLevel::Restricted:
        return QStringLiteral("restricted");
    case ScopeLevel::Kiosk:
        return QStringLiteral("kiosk");
    }
    // Reached only by a value outside the enum.
    return {};
}

SyncScope SyncScope::branch(QString id)
{
    return requireId(std::move(id), [](QString i) { return SyncScope(ScopeLevel::Branch, std::move(i)); });
}

SyncScope SyncScope::kiosk(QString id)
{
    return requireId(std::move(id), [](QString i) { return SyncScope(ScopeLevel::Kiosk, std::move(i)); });
}

std::optional<SyncScope> SyncScope::tryParse(QStringView text)
{
    if (text == companyText)
        return company();
    if (text == restrictedText)
        return restricted();
    // The size test refuses a bare "branch:", which keeps the rule of a non-empty id without
    // requireId. "branch:a:b" gives the id "a:b".
    if (text.startsWith(branchPrefix) && text.size() > branchPrefix.size())
        return SyncScope(ScopeLevel::Branch, text.mid(branchPrefix.size()).toString());
    if (text.startsWith(kioskPrefix) && text.size() > kioskPrefix.size())
        return SyncScope(ScopeLevel::Kiosk, text.mid(kioskPrefix.size()).toString());
    return std::nullopt;
}

SyncScope SyncScope::parse(const QString& text)
{
    if (auto scope = tryParse(text))
        return *scope;
    throw FormatError(QStringLiteral("Not a sync scope"), text);
}

QString SyncScope::toString() const
{
    switch (m_level) {
    case ScopeLevel::Company:
        return companyText;
    case ScopeLevel::Restricted:
        return restrictedText;
    case ScopeLevel::Branch:
        return branchPrefix + m_id;
    case ScopeLevel::Kiosk:
        return kioskPrefix + m_id;
    }
    return {};
}

int SyncScope::compareTo(const SyncScope& other) const
{
    // Text order differs from the enum's order: branches come first, then company, kiosks and
    // restricted.
    return toString().compare(other.toString());
}

size_t qHash(const SyncScope& scope, size_t seed) noexcept
{
    // The level is mixed in because a branch and a kiosk may share an id.
    return qHashMulti(seed, int(scope.level()), scope.id());
}

} // namespace tarvo::sync
