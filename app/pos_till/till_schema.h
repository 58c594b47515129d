#pragma once

#include "sync/data/manifest.h"
#include "sync/data/scope.h"

#include <QList>
#include <QString>

#include <optional>

// The till's database: its file, its tables and how each table replicates. The one definition
// of these tables; tests and benchmarks that need till-shaped tables use it too.
namespace tarvo::till {

// "till-<company>.db" once the till is enrolled in a company, "till.db" before.
QString tillDatabaseFileName(const std::optional<QString>& companyId);

// The point-of-sale tables and indexes the till's repository keeps: catalogue, stock movements,
// cashiers, terminals and their cashiers, shifts, sales, sale lines and the PIN lockouts.
const QString& posSchema();
// Every table and index of the till as this version makes them, each "IF NOT EXISTS": the point
// of sale's, then the kiosk's (attendance) and the terms' (each package defines its own). A new
// file is made from it (with the stock table, till_stock.h, and the engine's tables); a change
// here needs its migration step too (till_migrations.h).
const QString& tillSchema();

// The replicated point-of-sale tables: catalogue, cashiers, terminals and their cashiers,
// shifts, sales, sale lines and stock movements.
const sync::SyncManifest& posManifest();
// The point of sale's, the kiosk's and the terms' manifests, merged in that order; built once.
const sync::SyncManifest& tillManifest();

// The scopes a till of the branch holds, in this order: the company, "branch:<id>" and
// "kiosk:<id>" (a branch's kiosk is named by the branch id).
QList<sync::SyncScope> tillScopes(const QString& branchId);

} // namespace tarvo::till
