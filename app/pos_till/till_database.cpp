/*
 * Opens the till's database file and hands the handle out only after hardening has succeeded,
 * closing it before a failure travels on.
 */
#include "pos_till/till_database.h"

namespace tarvo::till {

QString tillDatabasePath(const QString& folder, const QString& fileName)
{
    return folder + QLatin1Char('/') + fileName;
}

sync::SqliteDatabase openTillDatabase(const QString& path, const QByteArray& key)
{
    sync::SqliteDatabase database = sync::SqliteDatabase::open(path);
    try {
        sync::hardenDatabase(database, key);
    } catch (...) {
        database.close();
        throw;
    }
    return database;
}

} // namespace tarvo::till
