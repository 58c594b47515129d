/*
 * Names the till's database file, gives the SQL script of its tables and states how the tables are
 * replicated. The point of sale's script and manifest are joined here with those of the kiosk and
 * the terms; the sync engine's own tables come from elsewhere. Columns stand in the script, while
 * merge kind, scope level and writers stand in the manifest, so a new replicated table needs an
 * entry in both. Scripts and manifests are built on first use and handed out by reference.
 */
#include "pos_till/till_schema.h"

#include "attendance/kiosk_tables.h"
#include "terms/terms_tables.h"

namespace tarvo::till {

using namespace tarvo::sync;

// Without a company the name is till.db; for a company id c1 it is till-c1.db. Data from before
// enrolment and data of a company therefore lie in different files.
QString tillDatabaseFileName(const std::optional<QString>& companyId)
{
    if (!companyId)
        return QStringLiteral("till.db");
    return QStringLiteral("till-") + *companyId + QStringLiteral(".db");
}

const QString& posSchema()
{
    // IF NOT EXISTS lets the script run on a file that has some of the tables already. It also
    // leaves an existing table as it is, so a column added here reaches older files only through a
    // migration step.
    static const QString script = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS catalog_items (id TEXT PRIMARY KEY, name TEXT, sku TEXT, price INTEGER, "
        "category TEXT, unit TEXT, image_url TEXT, is_active INTEGER);"
        "CREATE TABLE IF NOT EXISTS catalog_item_variants (id TEXT PRIMARY KEY, item_id TEXT, name TEXT, sku TEXT, "
        "barcode TEXT, price INTEGER, is_active INTEGER);"
        "CREATE TABLE IF NOT EXISTS catalog_stock_movements (id TEXT PRIMARY KEY, branch_id TEXT, item_id TEXT, "
        "variant_id TEXT, delta INTEGER, reason TEXT, reference_type TEXT, reference_id TEXT, created_at TEXT);"
        "CREATE INDEX IF NOT EXISTS catalog_stock_movements_stock ON catalog_stock_movements (branch_id, item_id);"
        "CREATE TABLE IF NOT EXISTS pos_cashiers (id TEXT PRIMARY KEY, person_id TEXT, branch_id TEXT, name TEXT, "
        "role TEXT, is_active INTEGER, pin_hash TEXT);"
        "CREATE TABLE IF NOT EXISTS pos_terminals (id TEXT PRIMARY KEY, code TEXT, name TEXT, branch_id TEXT, "
        "branch_name TEXT, max_shifts INTEGER);"
        "CREATE TABLE IF NOT EXISTS pos_terminal_cashiers (id TEXT PRIMARY KEY, terminal_id TEXT, cashier_id TEXT);"
        "CREATE TABLE IF NOT EXISTS pos_shifts (id TEXT PRIMARY KEY, branch_id TEXT, branch_name TEXT, "
        "terminal_id TEXT, cashier_id TEXT, opened_at TEXT, opening_cash INTEGER, opening_notes TEXT, status TEXT, "
        "closed_at TEXT, closing_cash INTEGER, closing_notes TEXT, force_closed_by TEXT);"
        "CREATE TABLE IF NOT EXISTS pos_sales (id TEXT PRIMARY KEY, number TEXT, branch_id TEXT, terminal_id TEXT, "
        "shift_id TEXT, cashier_id TEXT, payment_method TEXT, amount_paid INTEGER, change INTEGER, "
        "subtotal INTEGER, discount_total INTEGER, taxable INTEGER, tax INTEGER, total INTEGER, item_count INTEGER, "
        "order_discount_type TEXT, order_discount_value INTEGER, created_at TEXT);"
        "CREATE INDEX IF NOT EXISTS pos_sales_shift ON pos_sales (shift_id);"
        "CREATE INDEX IF NOT EXISTS pos_sales_terminal ON pos_sales (terminal_id);"
        "CREATE INDEX IF NOT EXISTS pos_sales_number ON pos_sales (number);"
        "CREATE TABLE IF NOT EXISTS pos_sale_lines (id TEXT PRIMARY KEY, sale_id TEXT, position INTEGER, "
        "item_id TEXT, variant_id TEXT, name TEXT, unit_price INTEGER, qty INTEGER, discount_type TEXT, "
        "discount_value INTEGER);"
        "CREATE INDEX IF NOT EXISTS pos_sale_lines_sale ON pos_sale_lines (sale_id);"
        "CREATE TABLE IF NOT EXISTS pos_pin_lockouts (cashier_id TEXT PRIMARY KEY, failed_count INTEGER NOT NULL, "
        "locked_until TEXT)");
    return script;
}

const QString& tillSchema()
{
    // The scripts are joined into one, and posSchema() ends without a semicolon. Without the
    // separator its last statement would run into the kiosk's first.
    static const QString script = posSchema() + QLatin1Char(';') + attendance::kioskSchema() + QLatin1Char(';')
        + terms::termsSchema();
    return script;
}

namespace {

// Writers left out become nullopt and not an empty set, so the spec keeps "none stated" apart from
// "nobody". The third field of the spec stays at its default for all tables made here.
TableSpec spec(MergeKind kind, ScopeLevel level, std::optional<std::set<DeviceRole>> writers = std::nullopt,
               std::set<DeviceRole> ownRowRoles = {})
{
    return TableSpec{kind, level, {}, std::move(writers), std::move(ownRowRoles)};
}

// posManifest() copies these sets when it first runs, so it must not be called from the static
// initialisation of another source file, where they may not be constructed yet.
const std::set<DeviceRole> headOnly{DeviceRole::Head};
const std::set<DeviceRole> staff{DeviceRole::Staff};

} // namespace

// Sales and their lines merge as events, stock movements as a ledger and the rest as records.
// pos_cashiers is the one table here at kiosk level and the one whose writers are limited to the
// head. The terminals and their cashier links name staff for own rows, which is how a till's
// registration and roster links fit in. pos_pin_lockouts is in the script but has no entry here.
const SyncManifest& posManifest()
{
    static const SyncManifest manifest{
        {QStringLiteral("catalog_items"), spec(MergeKind::Record, ScopeLevel::Company)},
        {QStringLiteral("catalog_item_variants"), spec(MergeKind::Record, ScopeLevel::Company)},
        {QStringLiteral("pos_cashiers"), spec(MergeKind::Record, ScopeLevel::Kiosk, headOnly)},
        {QStringLiteral("pos_terminals"), spec(MergeKind::Record, ScopeLevel::Branch, std::nullopt, staff)},
        {QStringLiteral("pos_terminal_cashiers"), spec(MergeKind::Record, ScopeLevel::Branch, std::nullopt, staff)},
        {QStringLiteral("pos_shifts"), spec(MergeKind::Record, ScopeLevel::Branch)},
        {QStringLiteral("pos_sales"), spec(MergeKind::Event, ScopeLevel::Branch)},
        {QStringLiteral("pos_sale_lines"), spec(MergeKind::Event, ScopeLevel::Branch)},
        {QStringLiteral("catalog_stock_movements"), spec(MergeKind::Ledger, ScopeLevel::Branch)},
    };
    return manifest;
}

const SyncManifest& tillManifest()
{
    static const SyncManifest manifest =
        SyncManifest::merge({posManifest(), attendance::kioskManifest(), terms::termsManifest()});
    return manifest;
}

// There is one scope for each level posManifest() uses: the catalogue is at company level, shifts
// and sales at branch level, cashiers at kiosk level. The branch and kiosk scopes are built from
// the same branch id. A table at a further level would need its scope added here.
QList<SyncScope> tillScopes(const QString& branchId)
{
    return {SyncScope::company(), SyncScope::branch(branchId), SyncScope::kiosk(branchId)};
}

} // namespace tarvo::till
