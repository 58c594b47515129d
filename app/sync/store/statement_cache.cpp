/*
 * Keeps one prepared statement per SQL text and runs it again and again, binding sync values and
 * reading results by column name. A KeptRows borrows the cached statement for one run: its
 * constructor binds, its readers go through the name map built at preparation, and its destructor
 * resets. Runs of the same SQL share one statement, so one must end before the next begins.
 */
#include "sync/store/statement_cache.h"

#include "core/error.h"

namespace tarvo::sync {

KeptStatement::KeptStatement(SqliteStatement prepared) : statement(std::move(prepared))
{
    // When two result columns share a name, the later position replaces the earlier one, so a
    // query read by name needs distinct column names.
    for (int i = 0; i < statement.columnCount(); ++i)
        columns.insert(statement.columnName(i), i);
}

KeptStatement& StatementCache::kept(const QString& sql)
{
    auto it = m_kept.find(sql);
    // The shared pointer keeps the statement at one address while the hash grows, so references
    // handed out stay valid until clear().
    if (it == m_kept.end())
        it = m_kept.insert(sql, std::make_shared<KeptStatement>(m_database->prepare(sql)));
    return **it;
}

SqliteStatement& StatementCache::statement(const QString& sql)
{
    SqliteStatement& statement = kept(sql).statement;
    statement.reset();
    return statement;
}

KeptRows::KeptRows(KeptStatement& kept, std::initializer_list<SyncValue> parameters)
    : KeptRows(kept, QList<SyncValue>(parameters.begin(), parameters.end()))
{
}

KeptRows::KeptRows(KeptStatement& kept, const QList<SyncValue>& parameters) : m_kept(&kept)
{
    SqliteStatement& statement = m_kept->statement;
    // SQLite numbers parameters from 1 but result columns from 0.
    int index = 1;
    for (const SyncValue& p : parameters) {
        if (std::holds_alternative<std::nullptr_t>(p))
            statement.bindNull(index);
        else if (const auto* b = std::get_if<bool>(&p))
            statement.bind(index, qint64(*b ? 1 : 0));
        else if (const auto* i = std::get_if<qint64>(&p))
            statement.bind(index, *i);
        else
            statement.bind(index, std::get<QString>(p));
        ++index;
    }
}

KeptRows::~KeptRows()
{
    m_kept->statement.reset();
}

int KeptRows::column(const QString& name) const
{
    const auto it = m_kept->columns.constFind(name);
    if (it == m_kept->columns.constEnd())
        throw StateError(QStringLiteral("The query has no column ") + name);
    return *it;
}

bool KeptRows::isNull(const QString& name) const
{
    return m_kept->statement.isNull(column(name));
}

QString KeptRows::text(const QString& name) const
{
    return m_kept->statement.columnText(column(name));
}

std::optional<QString> KeptRows::optText(const QString& name) const
{
    return m_kept->statement.columnOptText(column(name));
}

qint64 KeptRows::integer(const QString& name) const
{
    return m_kept->statement.columnInt(column(name));
}

std::optional<qint64> KeptRows::optInteger(const QString& name) const
{
    const int c = column(name);
    return m_kept->statement.isNull(c) ? std::nullopt : std::optional<qint64>(m_kept->statement.columnInt(c));
}

} // namespace tarvo::sync
