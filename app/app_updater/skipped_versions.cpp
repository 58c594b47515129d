#include "app_updater/skipped_versions.h"

#include "core/json.h"
#include "updates/files.h"

#include <QFile>

namespace tarvo::app_updater {

QStringList SkippedVersions::read() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList versions;
    try {
        const Json list = json::parse(file.readAll());
        if (!list.is_array())
            return {};
        for (const Json& entry : list)
            versions.append(entry.is_string() ? json::fromUtf8(entry.get_ref<const std::string&>())
                                              : QString::fromUtf8(json::dump(entry)));
    } catch (const std::exception&) {
        return {};
    }
    return versions;
}

void SkippedVersions::add(const QString& version) const
{
    QStringList versions = read();
    if (versions.contains(version))
        return;
    versions.append(version);
    Json list = Json::array();
    for (const QString& v : versions)
        list.push_back(v);
    updates::replaceFile(m_path, json::dump(list));
}

} // namespace tarvo::app_updater
