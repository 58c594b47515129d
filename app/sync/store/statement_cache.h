#pragma once

#include "sync/data/changes.h"
#include "sync/store/sqlite.h"

#include <QHash>
#include <QList>
#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>

namespace tarvo::sync {

// A statement prepared once, with the positions of its result columns by name.
struct KeptStatement {
    explicit KeptStatement(SqliteStatement prepared);

    SqliteStatement statement;
    QHash<QString, int> columns;
};

// The statements of one user of a database, each prepared on its first use and kept for the
// life of the cache: statements that run often are parsed once. The database must outlive the
// cache.
class StatementCache {
public:
    explicit StatementCache(SqliteDatabase& database) : m_database(&database) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The kept statement of `sql`, prepared when it is asked for the first time.
    KeptStatement& kept(const QString& sql);
    // The same, reset and with no parameter bound, ready for a run.
    SqliteStatement& statement(const QString& sql);
    SqliteDatabase& database() const { return *m_database; }
    // Finalizes every kept statement (before the database closes); later uses prepare anew.
    void clear() { m_kept.clear(); }

private:
    SqliteDatabase* m_database;
    QHash<QString, std::shared_ptr<KeptStatement>> m_kept;
};

// One run of a kept statement: binds the parameters in order (null, booleans as 0 or 1, integers,
// texts), reads the result's columns by name, and resets the statement when it goes, so no read
// stays open while other writes run.
class KeptRows {
public:
    KeptRows(KeptStatement& kept, std::initializer_list<SyncValue> parameters);
    KeptRows(KeptStatement& kept, const QList<SyncValue>& parameters);
    ~KeptRows();
    KeptRows(const KeptRows&) = delete;
    KeptRows& operator=(const KeptRows&) = delete;

    // The next row; false once there is none.
    bool next() { return m_kept->statement.step(); }
    // Runs a statement that gives no rows to its end.
    void run() { m_kept->statement.run(); }

    bool isNull(const QString& name) const;
    QString text(const QString& name) const;
    std::optional<QString> optText(const QString& name) const;
    qint64 integer(const QString& name) const;
    std::optional<qint64> optInteger(const QString& name) const;
    // By position, for results whose columns have no useful name.
    std::optional<QString> optText(int column) const { return m_kept->statement.columnOptText(column); }
    qint64 integer(int column) const { return m_kept->statement.columnInt(column); }

private:
    int column(const QString& name) const;

    KeptStatement* m_kept;
};

} // namespace tarvo::sync
