/*
 * Keeps one backup copy in a folder, next to a small JSON record that names it. A new copy is
 * written to a part file through a draft, and committing renames it into place, replaces the
 * record and then removes other files. Reading goes the other way: the record is checked first,
 * and a copy counts only if the file it names exists. Two functions at the end tell whether the
 * device is on Ethernet or Wi-Fi.
 */
#include "tarvo_app/backup_copies.h"

#include "core/error.h"
#include "core/iso_time.h"
#include "core/json.h"
#include "updates/files.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace tarvo::app {

namespace {

// The record is ours and small; anything much larger is no record.
constexpr qint64 kRecordLimit = 64 * 1024;

void makeFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        throw updates::FileError(QStringLiteral("Cannot create the folder %1").arg(folder));
}

// A copy on its way: its part file, removed unless committed.
class FileDraft final : public person::BackupCopyDraft {
public:
    FileDraft(QString folder, QString name) : m_folder(std::move(folder)), m_name(std::move(name))
    {
        // The folder must exist before the part file is opened; Truncate drops what an interrupted
        // draft of the same name left.
        makeFolder(m_folder);
        m_file.setFileName(QDir(m_folder).filePath(m_name + AppBackupCopies::kPartSuffix));
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw updates::FileError(QStringLiteral("Cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
    }

    ~FileDraft() override
    {
        if (m_committed)
            return;
        // The file is closed before removal because Windows does not delete a file that is still
        // open.
        m_file.close();
        QFile::remove(m_file.fileName());
    }

    void append(const QByteArray& bytes) override
    {
        // A short write counts as a failure too, so a copy with a gap is not carried on.
        if (m_file.write(bytes) != bytes.size())
            throw updates::FileError(QStringLiteral("Cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
    }

    void commit(const person::KeptBackup& record) override
    {
        // Checked before anything is touched, since a record with another name would point at a
        // file this draft never wrote.
        if (record.name != m_name)
            throw ArgumentError(QStringLiteral("The record names another copy"), QStringLiteral("record"), record.name);
        const QDir folder(m_folder);
        const QString part = m_file.fileName();
        // The bytes are forced to disk before the rename, so that the final name does not appear
        // on a half-written copy after a power loss.
        if (!updates::syncToDisk(m_file))
            throw updates::FileError(QStringLiteral("Cannot write %1: %2").arg(part, m_file.errorString()));
        m_file.close();
        // The copy first, then the record that names it.
        updates::renameOver(part, folder.filePath(m_name));
        // Set as soon as the rename is done: the part file is gone, and a failure further down
        // must not make the destructor treat the draft as abandoned.
        m_committed = true;
        updates::replaceFile(folder.filePath(AppBackupCopies::kRecordName), json::dump(record.toJson()),
                             AppBackupCopies::kPartSuffix);
        // One copy at a time: whatever else lies here goes (an older copy, stray part files).
        const QStringList files = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
        // Clearing comes last, so if replacing the record fails, an older copy under another name
        // is still there for the old record.
        for (const QString& file : files) {
            if (file != m_name && file != AppBackupCopies::kRecordName)
                updates::removeFile(folder.filePath(file));
        }
    }

private:
    QString m_folder;
    QString m_name;
    QFile m_file;
    bool m_committed = false;
};

} // namespace

AppBackupCopies::AppBackupCopies(QString folder) : m_folder(std::move(folder)) {}

QString AppBackupCopies::defaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(kFolderName);
}

bool AppBackupCopies::isPlainName(const QString& name)
{
    // The name is joined to the folder path, so separators, colons, control characters and the dot
    // names are refused: "a.bak" passes, "../a.bak" does not.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    }
    // The record's own names would be overwritten by the record.
    return name != kRecordName && name != kRecordName + kPartSuffix;
}

std::optional<person::KeptBackup> AppBackupCopies::readKept() const
{
    const QDir folder(m_folder);
    QFile file(folder.filePath(kRecordName));
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw updates::FileError(QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
    // Reading one byte past the limit reveals an oversized file without loading it whole: 65536
    // bytes are accepted, 65537 mean no copy.
    const QByteArray text = file.read(kRecordLimit + 1);
    Json record;
    try {
        if (text.size() > kRecordLimit)
            return std::nullopt;
        record = json::parse(text);
    } catch (const FormatError&) {
        return std::nullopt; // not JSON at all: no copy
    }
    // A "made" text that is not a valid time means no copy here, before the record is converted;
    // what the conversion itself throws goes to the caller.
    if (record.is_object()) {
        const auto made = record.find("made");
        if (made != record.end() && made->is_string() && !tryParseIso(json::asString(*made)))
            return std::nullopt;
    }
    person::KeptBackup kept = person::KeptBackup::fromJson(record);
    // The name came from a file on disk, so it is checked again before it is used in a path.
    if (!isPlainName(kept.name) || !QFileInfo(folder.filePath(kept.name)).isFile())
        return std::nullopt;
    return kept;
}

QCoro::Task<std::optional<person::KeptBackup>> AppBackupCopies::kept()
{
    std::optional<person::KeptBackup> record = readKept();
    co_return record;
}

std::unique_ptr<person::BackupCopyDraft> AppBackupCopies::begin(const QString& name)
{
    if (!isPlainName(name))
        throw FormatError(QStringLiteral("A backup copy needs a plain file name"), name);
    return std::make_unique<FileDraft>(m_folder, name);
}

QCoro::Task<void> AppBackupCopies::share(QWidget*)
{
    if (!readKept())
        co_return;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(m_folder)))
        throw updates::FileError(QStringLiteral("Cannot open the folder %1").arg(m_folder));
}

QCoro::Task<void> AppBackupCopies::clear()
{
    QDir folder(m_folder);
    // A folder that does not exist counts as already cleared.
    if (folder.exists() && !folder.removeRecursively())
        throw updates::FileError(QStringLiteral("Cannot delete the folder %1").arg(m_folder));
    co_return;
}

bool isUnmeteredMedium(QNetworkInformation::TransportMedium medium)
{
    return medium == QNetworkInformation::TransportMedium::Ethernet || medium == QNetworkInformation::TransportMedium::WiFi;
}

QCoro::Task<bool> onUnmeteredNetwork()
{
    // The instance is null until a backend is loaded, so the first call loads one; without a
    // backend the answer is false.
    if (!QNetworkInformation::instance()
        && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::TransportMedium))
        co_return false;
    const QNetworkInformation* information = QNetworkInformation::instance();
    co_return information && isUnmeteredMedium(information->transportMedium());
}

} // namespace tarvo::app
