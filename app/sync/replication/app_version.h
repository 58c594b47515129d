#pragma once

#include "core/error.h"
#include "sync/data/scope.h"

#include <QString>

namespace tarvo::sync {

// The refusal of a batch or snapshot that needs a newer application than this one.
class AppTooOld : public Error {
public:
    explicit AppTooOld(QString needed)
        : Error(QStringLiteral("needs ") + needed), m_needed(std::move(needed))
    {
    }
    const QString& needed() const noexcept { return m_needed; }
    QString typeName() const override { return QStringLiteral("AppTooOld"); }

private:
    QString m_needed;
};

// Dotted versions compared part by part as decimal integers of any length; a part that is not
// one, or a missing part, counts as 0. Negative when a is lower, positive when higher, 0 when
// equal.
int compareAppVersions(const QString& a, const QString& b);

// The version of this application's data: the one constant the replica's versions per level and
// the till's version report follow.
inline constexpr char kAppDataVersion[] = "1.2.0";

// The application version a replica stamps into the batches it writes in a scope of this level
// and compares with the minimum version of what it receives there.
QString replicaAppVersion(ScopeLevel level);

// Whether this application understands what needs `minApp` in a scope of this level.
bool understandsAppVersion(ScopeLevel level, const QString& minApp);

} // namespace tarvo::sync
