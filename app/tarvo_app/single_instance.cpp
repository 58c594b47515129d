/*
 * Makes the folder when needed, then tries once, without waiting, to take a lock file in it; the
 * object handed back owns the lock and releases it when it ends.
 */
#include "tarvo_app/single_instance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace tarvo::app {

SingleInstance::SingleInstance(std::unique_ptr<QLockFile> lock, QString path)
    : m_lock(std::move(lock)), m_path(std::move(path))
{
}

// Defined here because the header only forward-declares QLockFile, and unique_ptr needs the full
// type to delete it.
SingleInstance::~SingleInstance() = default;

std::unique_ptr<SingleInstance> SingleInstance::acquire(const QString& folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return nullptr;
    const QString path = QDir(folder).filePath(kFileName);
    auto lock = std::make_unique<QLockFile>(path);
    // Only a lock whose program has died is stale, however old it is.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(lock), path));
}

QString SingleInstance::userFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

} // namespace tarvo::app
