/*
 * Finds and reads the file that carries the till's enrolment code. forThisUser() settles the path
 * once, while read() opens the file anew on each call, so a code written later is seen by the next
 * read.
 */
#include "head_link/local_till_code.h"

#include "core/error.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QStandardPaths>
#include <QStringDecoder>

namespace tarvo::head_link {

// An empty `localAppData` counts as missing and gives the fallback folder.
QString LocalTillCode::folderFor(const std::optional<QString>& localAppData, const QString& appDataFolder)
{
    if (localAppData && !localAppData->isEmpty())
        return QDir(*localAppData).filePath(QStringLiteral("Tarvo"));
    return appDataFolder;
}

LocalTillCode LocalTillCode::forThisUser()
{
    std::optional<QString> localAppData;
#ifdef Q_OS_WIN
    if (qEnvironmentVariableIsSet("LOCALAPPDATA"))
        localAppData = qEnvironmentVariable("LOCALAPPDATA");
#endif
    const QString own = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString folder = folderFor(localAppData, own);
    // Permissions are set only on a folder made here; an existing one keeps its own.
    if (!QDir(folder).exists()) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return LocalTillCode(QDir(folder).filePath(kFileName));
}

QCoro::Task<std::optional<QString>> LocalTillCode::read() const
{
    QFile file(m_path);
    if (!file.exists())
        co_return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw FormatError(QStringLiteral("The till code file cannot be read: ") + file.errorString(), m_path);
    const QByteArray bytes = file.readAll();
    // Stateless makes a character cut off at the end of the file an error instead of a remainder
    // kept for a next call. The conversion to QString does the decoding, so hasError() means
    // something only after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("The till code file is not UTF-8 text"), m_path);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return std::nullopt;
    co_return trimmed;
}

} // namespace tarvo::head_link
