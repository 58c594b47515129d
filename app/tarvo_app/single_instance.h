#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace tarvo::app {

// Keeps a second copy of the program from running for the same user: two tills on one database
// would share stamps and sequence numbers. The lock is a lock file in the user's own data folder,
// held for as long as this object lives; a lock left by a program that has died is taken over.
class SingleInstance {
public:
    static inline const QString kFileName = QStringLiteral("tarvo-work.lock");

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The lock in `folder` (made when missing), or null when another running program holds it
    // or the folder cannot be written.
    static std::unique_ptr<SingleInstance> acquire(const QString& folder);
    // The user's data folder of this program.
    static QString userFolder();

    const QString& path() const { return m_path; }

private:
    SingleInstance(std::unique_ptr<QLockFile> lock, QString path);
    std::unique_ptr<QLockFile> m_lock;
    QString m_path;
};

} // namespace tarvo::app
