#include "desktop/backup_copies.h"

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

namespace tarvo::desktop {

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
        makeFolder(m_folder);
        m_file.setFileName(QDir(m_folder).filePath(m_name + AppBackupCopies::kPartSuffix));
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw updates::FileError(QStringLiteral("Cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
    }

    ~FileDraft() override
    {
        if (m_committed)
            return;
        m_file.close();
        QFile::remove(m_file.fileName());
    }

    void append(const QByteArray& bytes) override
    {
        if (m_file.write(bytes) != bytes.size())
            throw updates::FileError(QStringLiteral("Cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
    }

    void commit(const person::KeptBackup& record) override
    {
        if (record.name != m_name)
            throw ArgumentError(QStringLiteral("The record names another copy"), QStringLiteral("record"), record.name);
        const QDir folder(m_folder);
        const QString part = m_file.fileName();
        if (!updates::syncToDisk(m_file))
            throw updates::FileError(QStringLiteral("Cannot write %1: %2").arg(part, m_file.errorString()));
        m_file.close();
        // The copy first, then the record that names it.
        updates::renameOver(part, folder.filePath(m_name));
        m_committed = true;
        updates::replaceFile(folder.filePath(AppBackupCopies::kRecordName), json::dump(record.toJson()),
                             AppBackupCopies::kPartSuffix);
        // One copy at a time: whatever else lies here goes (an older copy, stray part files).
        const QStringList files = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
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

namespace {

// Whether Windows takes the name for a device whatever follows it: the part before the first dot,
// without the blanks that end it, is one of the reserved names ("nul.txt" and "COM1 .x" too).
bool isWindowsDeviceName(const QString& name)
{
    static const QStringList devices{
        QStringLiteral("CON"),     QStringLiteral("PRN"),      QStringLiteral("AUX"),  QStringLiteral("NUL"),
        QStringLiteral("CONIN$"),  QStringLiteral("CONOUT$"),  QStringLiteral("COM1"), QStringLiteral("COM2"),
        QStringLiteral("COM3"),    QStringLiteral("COM4"),     QStringLiteral("COM5"), QStringLiteral("COM6"),
        QStringLiteral("COM7"),    QStringLiteral("COM8"),     QStringLiteral("COM9"), QStringLiteral("COM\u00B9"),
        QStringLiteral("COM\u00B2"), QStringLiteral("COM\u00B3"), QStringLiteral("LPT1"), QStringLiteral("LPT2"),
        QStringLiteral("LPT3"),    QStringLiteral("LPT4"),     QStringLiteral("LPT5"), QStringLiteral("LPT6"),
        QStringLiteral("LPT7"),    QStringLiteral("LPT8"),     QStringLiteral("LPT9"), QStringLiteral("LPT\u00B9"),
        QStringLiteral("LPT\u00B2"), QStringLiteral("LPT\u00B3")};
    QString base = name.section(QLatin1Char('.'), 0, 0);
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    return devices.contains(base, Qt::CaseInsensitive);
}

} // namespace

bool AppBackupCopies::isPlainName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        // Separators, a drive or stream's colon, controls, and what Windows allows in no file name.
        if (c.unicode() < 0x20 || QStringView(u"/\\:<>\"|?*").contains(c))
            return false;
    }
    // Windows drops a final dot or blank, so such a name would stand for another file; a device's
    // name stands for the device.
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')) || isWindowsDeviceName(name))
        return false;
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
    const QByteArray text = file.read(kRecordLimit + 1);
    Json record;
    try {
        if (text.size() > kRecordLimit)
            return std::nullopt;
        record = json::parse(text);
    } catch (const FormatError&) {
        return std::nullopt; // not JSON at all: no copy
    }
    if (record.is_object()) {
        const auto made = record.find("made");
        if (made != record.end() && made->is_string() && !tryParseIso(json::asString(*made)))
            return std::nullopt;
    }
    person::KeptBackup kept = person::KeptBackup::fromJson(record);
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
    if (!QNetworkInformation::instance()
        && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::TransportMedium))
        co_return false;
    const QNetworkInformation* information = QNetworkInformation::instance();
    co_return information && isUnmeteredMedium(information->transportMedium());
}

} // namespace tarvo::desktop
