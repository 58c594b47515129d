#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace tarvo::sync {
class SqliteDatabase;
}

namespace tarvo::testing::soak {

// Every row a replica holds in `scopes` (the rows the batches it keeps in those scopes name):
// "table|row id" to the engine's merged state of the row and the application table's row, as
// text. Two replicas that agree give equal maps.
QMap<QString, QString> replicaRows(sync::SqliteDatabase& database, const QStringList& scopes);

} // namespace tarvo::testing::soak
