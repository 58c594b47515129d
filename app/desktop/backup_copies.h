#pragma once

#include "person/person_config.h"

#include <QCoroTask>
#include <QNetworkInformation>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo::desktop {

// Where an owner's device keeps the one copy of the company backup: the folder "backup-copy" in
// the program's per-user data folder, holding the copy under the backup's own name and its record
// "kept.json". Both are written under the name with ".part" added, flushed to the disk and moved
// over the old one, the copy before its record, so a crash leaves either the old pair, or the new
// copy under the old record, or a stray part file that the next keep removes. The folder is the
// whole state.
class AppBackupCopies final : public person::BackupCopyStore {
public:
    static inline const QString kFolderName = QStringLiteral("backup-copy");
    static inline const QString kRecordName = QStringLiteral("kept.json");
    static inline const QString kPartSuffix = QStringLiteral(".part");

    // The store in `folder`; the default is "backup-copy" in the per-user data folder.
    explicit AppBackupCopies(QString folder = defaultFolder());

    static QString defaultFolder();
    const QString& folder() const { return m_folder; }

    // None when there is no record, when the record is no JSON at all or its "made" is no time,
    // and when the copy it names is gone; a record with other faults (a key missing or of another
    // type, JSON that is not an object) fails.
    [[nodiscard]] QCoro::Task<std::optional<person::KeptBackup>> kept() override;
    std::unique_ptr<person::BackupCopyDraft> begin(const QString& name) override;
    // Opens the folder holding the copy in the desktop's file manager, from where the owner saves
    // it elsewhere; nothing without a kept copy.
    [[nodiscard]] QCoro::Task<void> share(QWidget* anchor) override;
    [[nodiscard]] QCoro::Task<void> clear() override;

    // Whether `name` may name the copy: a plain file name that is neither the record's nor a part
    // file's, and that names that file on Windows too (no reserved device name such as "NUL" or
    // "com1.txt", no final dot or blank, none of < > " | ? *), whichever system this is.
    static bool isPlainName(const QString& name);

private:
    std::optional<person::KeptBackup> readKept() const;

    QString m_folder;
};

// Whether a connection over this medium counts as unmetered: Ethernet and Wi-Fi do; a mobile
// connection, Bluetooth and an unknown medium do not.
bool isUnmeteredMedium(QNetworkInformation::TransportMedium medium);

// Whether the current network connection is unmetered, by the desktop's network information
// (NetworkManager on Linux); without it the connection counts as metered.
[[nodiscard]] QCoro::Task<bool> onUnmeteredNetwork();

} // namespace tarvo::desktop
