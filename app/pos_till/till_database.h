#pragma once

#include "sync/store/sqlite.h"

#include <QByteArray>
#include <QString>

namespace tarvo::till {

// The till's database file in `folder`: the folder's path, "/" and the file name.
QString tillDatabasePath(const QString& folder, const QString& fileName);

// Opens (creating when missing) the encrypted database at `path` and hardens it with the
// 32-byte database key. When hardening fails (a key of another length, a library without
// encryption, a key that does not open the file) the handle is closed and the failure of
// hardenDatabase goes on unchanged; the file is not written.
sync::SqliteDatabase openTillDatabase(const QString& path, const QByteArray& key);

} // namespace tarvo::till
