/*
 * Brings a till database to the schema version this program writes and records that version in the
 * file. A file without tables is made in one go; an older one runs through the steps above its
 * version. A newer file is refused before anything is written. The version number is written after
 * the tables, in the same transaction, so it cannot claim more than the file holds.
 */
#include "pos_till/till_migrations.h"

#include "pos_till/till_log.h"
#include "pos_till/till_schema.h"
#include "pos_till/till_stock.h"
#include "sync/store/sqlite_store.h"

namespace tarvo::till {

using sync::SqliteDatabase;
using sync::SqliteStatement;

NewerDatabaseRefused::NewerDatabaseRefused(int found, int known)
    : StateError(QStringLiteral("This till's data was written by a newer version of Tarvo Work (data version %1; "
                                "this version reads up to %2). Install the newer version again to open it; the "
                                "data was left as it is.")
                     .arg(found)
                     .arg(known)),
      m_found(found), m_known(known)
{
}

namespace {

// Serves both new files and step 1, so these scripts also run on files that already have some of
// the tables.
void createTables(SqliteDatabase& database)
{
    database.execute(tillSchema());
    database.execute(sync::SqliteSyncStore::schema());
}

// A new file gets these two calls and none of the steps, so the engine's script must already
// contain what steps 3 and 4 bring to older files.
void createTillDatabase(SqliteDatabase& database)
{
    createTables(database);
    addStockTable(database);
}

bool isEmpty(SqliteDatabase& database)
{
    SqliteStatement query = database.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    query.step();
    return query.columnInt(0) == 0;
}

// The step at index i must have version i + 1 and something to call. Versions 1, 3 fail at index
// 1, where 2 is expected. An empty list passes, and the schema's version is then 0.
void checkNumbering(const DatabaseSchema& schema)
{
    for (qsizetype i = 0; i < schema.steps.size(); ++i) {
        if (schema.steps[i].version != i + 1 || !schema.steps[i].apply)
            throw ArgumentError(QStringLiteral("Migration steps are numbered 1, 2, 3 ... in order"),
                                QStringLiteral("steps"), QString::number(schema.steps[i].version));
    }
}

} // namespace

const DatabaseSchema& tillDatabaseSchema()
{
    // Add a step at the end, never change or remove one: files out there are at each version.
    static const DatabaseSchema schema{
        createTillDatabase,
        {
            {1, QStringLiteral("the tables made where missing"), createTables},
            {2, QStringLiteral("the stock table"), addStockTable},
            {3, QStringLiteral("the snapshot table"), sync::SqliteSyncStore::upgradeSnapshotTable},
            {4, QStringLiteral("the row states' shared stamp"), sync::SqliteSyncStore::addRowStamps},
        },
    };
    return schema;
}

int schemaVersion(SqliteDatabase& database)
{
    SqliteStatement query = database.prepare(QStringLiteral("PRAGMA user_version"));
    query.step();
    return int(query.columnInt(0));
}

int migrateDatabase(SqliteDatabase& database, const DatabaseSchema& schema)
{
    checkNumbering(schema);
    const int latest = schema.version();
    // Read before the transaction: a file this version cannot read must not even get a journal.
    const int found = schemaVersion(database);
    if (found > latest) {
        qCWarning(lcTill).noquote()
            << QStringLiteral("Refused a till database of version %1; this version reads up to %2").arg(found).arg(latest);
        throw NewerDatabaseRefused(found, latest);
    }
    // The emptiness test matters for a schema without steps: its latest version is 0, as is a new
    // file's, and that file still needs create.
    if (found == latest && !isEmpty(database))
        return found;

    sync::SqliteTransaction migrating(database);
    // Read again under the write lock.
    const int held = schemaVersion(database);
    // Another connection may have migrated the file between the two reads, so the refusal is
    // decided again, and everything below goes by held and not by found.
    if (held > latest)
        throw NewerDatabaseRefused(held, latest);
    const bool fresh = held == 0 && isEmpty(database);
    if (fresh) {
        schema.create(database);
    } else {
        // With held 2 and latest 4, steps 1 and 2 are skipped and 3 and 4 run. A file with tables
        // but version 0 gets all four.
        for (const MigrationStep& step : schema.steps) {
            if (step.version <= held)
                continue;
            try {
                step.apply(database);
            } catch (...) {
                qCWarning(lcTill).noquote() << QStringLiteral("Till database step to version %1 (%2) failed:")
                                                   .arg(step.version)
                                                   .arg(step.what)
                                            << errorText(std::current_exception());
                throw;
            }
        }
    }
    // The version is a plain number: nothing from outside reaches this statement.
    database.execute(QStringLiteral("PRAGMA user_version = %1").arg(latest));
    // SQLite keeps user_version in the database header, which belongs to the transaction, so the
    // tables and the number are committed together or not at all.
    migrating.commit();
    if (fresh)
        qCInfo(lcTill) << "Made a new till database at version" << latest;
    else if (held != latest)
        qCInfo(lcTill) << "Till database brought from version" << held << "to" << latest;
    return held;
}

} // namespace tarvo::till
