#pragma once

#include "core/error.h"
#include "sync/store/sqlite.h"

#include <QList>
#include <QString>

#include <functional>

// The versions of the till's database. The file carries its schema version in SQLite's
// `PRAGMA user_version`; each version after the first is reached from the one before it by one
// migration step. Opening the till brings the file to the version this program writes, in one
// transaction, before anything else reads or writes it.
//
// Every package keeps its own tables (the point of sale's in till_schema.h, the stock table in
// till_stock.h, the kiosk's in attendance, the terms' in terms, the engine's in sync), each as
// this version makes them; the till composes them here. A change to a table is made in two
// places:
//   1. the owning package's table script, so that a new file gets the table as it is now;
//   2. a new step at the end of tillMigrations(), whose version is one above the last, that
//      brings a file of the version before to the same form (ALTER TABLE ... ADD COLUMN, a new
//      table, an index, a table made again and filled); its SQL lives beside the table script,
//      in the package that owns the table, and the step names it.
// A step runs inside the opening's transaction and opens none of its own. The migration tests
// open a file of every earlier version and today's released file and compare what comes out with
// a new file, so a step that forgets what the script says (or the reverse) fails there.
namespace tarvo::till {

// One step of a database's schema: brings a file at version - 1 to `version`.
struct MigrationStep {
    int version = 0;
    // What the step changes, for the log ("the stock table").
    QString what;
    std::function<void(sync::SqliteDatabase& database)> apply;
};

// A database's tables by version: how a new file is made at the latest version, and the steps
// that bring older files there.
struct DatabaseSchema {
    // Makes every table of a new (empty) file as this version has them.
    std::function<void(sync::SqliteDatabase& database)> create;
    // The steps, their versions 1, 2, 3 ... in order.
    QList<MigrationStep> steps;

    // The version this program writes: the last step's.
    int version() const { return steps.isEmpty() ? 0 : steps.constLast().version; }
};

// A file written by a newer version of the program, which this one does not know how to read.
// Refused before anything in the file is changed.
class NewerDatabaseRefused : public StateError {
public:
    NewerDatabaseRefused(int found, int known);
    QString typeName() const override { return QStringLiteral("NewerDatabaseRefused"); }
    // The file's version, and the newest version this program knows.
    int found() const noexcept { return m_found; }
    int known() const noexcept { return m_known; }

private:
    int m_found;
    int m_known;
};

// The till's tables and their steps:
//   1. every table of the point of sale, the kiosk, the terms and the engine made where missing
//      (files from before versions were made by several releases, and the later ones added an
//      index here and a table there);
//   2. the till's stock table, filled from the stock movements when it is made;
//   3. the engine's snapshot table in its present form (row ids, the mark before the snapshot);
//   4. the engine's row states keep a stamp their columns share once, beside plain values.
const DatabaseSchema& tillDatabaseSchema();

// The file's schema version (0 for a file from before versions, and for a new file).
int schemaVersion(sync::SqliteDatabase& database);

// Brings an opened, hardened database to the schema's version and returns the version the file
// had. A new file (no tables) is made by `create` at the latest version; a file at an earlier
// version gets every later step in order; a file at the latest version is left as it is. Steps
// and the new version are written in one transaction: a failing step leaves the file as it was.
// A file of a newer version fails with NewerDatabaseRefused, the file untouched. ArgumentError
// when the schema's steps are not numbered 1, 2, 3 ... in order.
int migrateDatabase(sync::SqliteDatabase& database, const DatabaseSchema& schema = tillDatabaseSchema());

} // namespace tarvo::till
