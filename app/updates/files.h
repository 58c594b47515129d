#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QString>

class QFile;

namespace tarvo::updates {

// A file-system operation that did not succeed; the message names the file.
TARVO_DECLARE_ERROR(FileError, Error)

// Replaces the content of `path` so that a crash never leaves a half-written file: makes the
// folder, writes the bytes to `path` + `suffix`, flushes them to disk and renames that file
// over `path`. FileError when a step fails (the old file is then untouched).
void replaceFile(const QString& path, const QByteArray& bytes, const QString& suffix = QStringLiteral(".next"));

// Flushes what was written to `file` and asks the system to put it on the disk.
bool syncToDisk(QFile& file);

// Renames `from` over `to`, replacing what `to` held. FileError when it fails.
void renameOver(const QString& from, const QString& to);

// Deletes the file when it exists. FileError when it exists and cannot be deleted.
void removeFile(const QString& path);

} // namespace tarvo::updates
