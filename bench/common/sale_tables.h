#pragma once

// The tables a till sale writes (the sale, its lines and its stock movements), shared by the
// benchmarks that compare our writes with a bare SQLCipher transaction of the same rows: the
// till's own script and manifest.

#include "pos_till/till_schema.h"
#include "sync/data/manifest.h"

#include <QString>

namespace tarvo::bench {

inline const QString& saleSchema = till::tillSchema();
inline const sync::SyncManifest& saleManifest = till::tillManifest();

} // namespace tarvo::bench
