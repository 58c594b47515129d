#pragma once

// The tables a till sale writes (the sale, its lines and its stock movements), shared by the
// benchmarks that compare our writes with a bare SQLCipher transaction of the same rows.

#include "sync/data/manifest.h"

#include <QString>

namespace tarvo::bench {

inline const QString saleSchema = QStringLiteral(
    "CREATE TABLE pos_sales (id TEXT PRIMARY KEY, number TEXT NOT NULL, branch_id TEXT NOT NULL, "
    "terminal_id TEXT NOT NULL, shift_id TEXT NOT NULL, cashier_id TEXT NOT NULL, payment_method TEXT NOT NULL, "
    "amount_paid INTEGER NOT NULL, change_amount INTEGER NOT NULL, subtotal INTEGER NOT NULL, "
    "tax INTEGER NOT NULL, total INTEGER NOT NULL, item_count INTEGER NOT NULL, created_at TEXT NOT NULL);"
    "CREATE TABLE pos_sale_lines (id TEXT PRIMARY KEY, sale_id TEXT NOT NULL, item_id TEXT NOT NULL, "
    "variant_id TEXT, name TEXT NOT NULL, unit_price INTEGER NOT NULL, quantity INTEGER NOT NULL);"
    "CREATE TABLE catalog_stock_movements (id TEXT PRIMARY KEY, branch_id TEXT NOT NULL, item_id TEXT NOT NULL, "
    "stock_key TEXT NOT NULL, delta INTEGER NOT NULL, reason TEXT NOT NULL, reference_id TEXT NOT NULL, "
    "created_at TEXT NOT NULL)");

inline const sync::SyncManifest saleManifest{
    {QStringLiteral("pos_sales"), sync::TableSpec{sync::MergeKind::Event, sync::ScopeLevel::Branch, {}, std::nullopt, {}}},
    {QStringLiteral("pos_sale_lines"), sync::TableSpec{sync::MergeKind::Event, sync::ScopeLevel::Branch, {}, std::nullopt, {}}},
    {QStringLiteral("catalog_stock_movements"), sync::TableSpec{sync::MergeKind::Ledger, sync::ScopeLevel::Branch, {}, std::nullopt, {}}},
};

} // namespace tarvo::bench
