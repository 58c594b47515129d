/*
 * Splits a version text at its first plus sign for the version report, and joins the two
 * build-time texts into the same form.
 */
#include "tarvo_app/tarvo_version.h"

#include <QCoreApplication>

namespace tarvo::app {

std::optional<updates::DeviceVersion> versionReportOf(const QString& versionText)
{
    // " 1.0.0+4 " gives version 1.0.0 and build 4, "1.0.0+" gives 1.0.0 without a build, and "+4"
    // gives no report.
    const QString text = versionText.trimmed();
    const qsizetype plus = text.indexOf(QLatin1Char('+'));
    const QString version = plus < 0 ? text : text.left(plus);
    if (version.isEmpty())
        return std::nullopt;
    std::optional<QString> build;
    if (plus >= 0 && plus + 1 < text.size())
        build = text.mid(plus + 1);
    return updates::DeviceVersion::running(version, build);
}

std::optional<updates::DeviceVersion> tarvoVersion()
{
    // An exception while the report is made counts as no report, so callers need not catch one.
    try {
        return versionReportOf(QCoreApplication::applicationVersion());
    } catch (...) {
        return std::nullopt;
    }
}

QString builtVersionText()
{
    const QString build = QStringLiteral(TARVO_BUILD_NUMBER_TEXT);
    const QString version = QStringLiteral(TARVO_VERSION_TEXT);
    return build.isEmpty() ? version : version + QLatin1Char('+') + build;
}

} // namespace tarvo::app
