/*
 * Replaces, renames and deletes files, reporting failure by throwing FileError. replaceFile()
 * writes the new bytes to a file beside the target, syncs them to disk and only then renames it
 * over the target, which keeps its old content until that last step.
 */
#include "updates/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tarvo::updates {

namespace {

std::filesystem::path nativePath(const QString& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdU16String());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

} // namespace

bool syncToDisk(QFile& file)
{
    // Qt's own buffer has to reach the system first, or the sync would miss those bytes.
    if (!file.flush())
        return false;
#ifdef _WIN32
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

void replaceFile(const QString& path, const QByteArray& bytes, const QString& suffix)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw FileError(QStringLiteral("Cannot create the folder %1").arg(folder));
    // The suffix must not be empty, or the target itself would be truncated.
    const QString next = path + suffix;
    QFile file(next);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(next, file.errorString()));
    if (file.write(bytes) != bytes.size() || !syncToDisk(file)) {
        // Read before close(), which clears the error text.
        const QString why = file.errorString();
        file.close();
        QFile::remove(next);
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(next, why));
    }
    // Windows can refuse to rename a file that is still open.
    file.close();
    renameOver(next, path);
}

void renameOver(const QString& from, const QString& to)
{
    std::error_code error;
    // Replaces an existing target, which QFile::rename() refuses to do.
    std::filesystem::rename(nativePath(from), nativePath(to), error);
    if (error)
        throw FileError(QStringLiteral("Cannot rename %1 to %2: %3")
                            .arg(from, to, QString::fromStdString(error.message())));
}

void removeFile(const QString& path)
{
    QFile file(path);
    // A file that is already gone counts as deleted.
    if (!file.exists())
        return;
    if (!file.remove())
        throw FileError(QStringLiteral("Cannot delete %1: %2").arg(path, file.errorString()));
}

} // namespace tarvo::updates
