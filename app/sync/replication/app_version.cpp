#include "sync/replication/app_version.h"

#include <QMap>
#include <QStringList>
#include <QStringView>

#include <algorithm>

namespace tarvo::sync {

namespace {

// The part's digits without leading zeros; empty for 0 and for a part that is not a plain
// decimal number.
QStringView significantDigits(const QStringList& parts, qsizetype i)
{
    if (i >= parts.size())
        return {};
    const QStringView text(parts[i]);
    if (text.isEmpty() || std::any_of(text.begin(), text.end(), [](QChar c) { return c < u'0' || c > u'9'; }))
        return {};
    qsizetype first = 0;
    while (first < text.size() && text[first] == u'0')
        ++first;
    return text.mid(first);
}

} // namespace

int compareAppVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const qsizetype n = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QStringView x = significantDigits(left, i);
        const QStringView y = significantDigits(right, i);
        // Without leading zeros, the longer number is the larger; equal lengths compare digit by digit.
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        const int digits = x.compare(y);
        if (digits != 0)
            return digits < 0 ? -1 : 1;
    }
    return 0;
}

QString replicaAppVersion(ScopeLevel level)
{
    static const QMap<ScopeLevel, QString> perLevel{{ScopeLevel::Kiosk, QString::fromLatin1(kAppDataVersion)}};
    return perLevel.value(level, QString::fromLatin1(kAppDataVersion));
}

bool understandsAppVersion(ScopeLevel level, const QString& minApp)
{
    return compareAppVersions(replicaAppVersion(level), minApp) >= 0;
}

} // namespace tarvo::sync
