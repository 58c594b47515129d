/*
 * Builds the version report of the running program and writes it as JSON, leaving out optional
 * parts that are not set.
 */
#include "updates/device_version.h"

#include "updates/release.h"

namespace tarvo::updates {

DeviceVersion DeviceVersion::running(QString version, std::optional<QString> build)
{
    DeviceVersion report;
    report.version = std::move(version);
    // An empty build is kept as none, so both forms compare equal.
    if (build && !build->isEmpty())
        report.build = std::move(build);
    report.arch = hostArch();
    return report;
}

Json DeviceVersion::toJson() const
{
    Json json = Json::object();
    json["app"] = app;
    json["version"] = version;
    if (build && !build->isEmpty())
        json["build"] = *build;
    json["platform"] = platform;
    json["arch"] = arch;
    if (!data.isEmpty()) {
        Json texts = Json::object();
        // QMap iterates in key order, so equal data is always added in the same order.
        for (auto it = data.constBegin(); it != data.constEnd(); ++it)
            texts[json::toUtf8Strict(it.key())] = it.value();
        json["data"] = std::move(texts);
    }
    // Unlike build, this is written even when the string is empty.
    if (wentBackFrom)
        json["wentBackFrom"] = *wentBackFrom;
    return json;
}

QString DeviceVersion::encode() const
{
    return QString::fromUtf8(json::dump(toJson()));
}

} // namespace tarvo::updates
