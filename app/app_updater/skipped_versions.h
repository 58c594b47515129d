#pragma once

#include <QString>
#include <QStringList>

namespace tarvo::app_updater {

// The versions a till must not install again (one that had to be rolled back): a JSON list of
// version texts in its own file.
class SkippedVersions {
public:
    explicit SkippedVersions(QString path) : m_path(std::move(path)) {}

    const QString& path() const { return m_path; }
    // The listed versions (entries that are not texts as their JSON text); a missing or broken
    // file lists none.
    QStringList read() const;
    bool contains(const QString& version) const { return read().contains(version); }
    // Adds the version at the end unless it is listed; FileError when the file cannot be written.
    void add(const QString& version) const;

private:
    QString m_path;
};

} // namespace tarvo::app_updater
