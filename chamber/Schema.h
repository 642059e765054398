// SPDX-License-Identifier: MIT
#pragma once

#include "chamber/Database.h"

namespace chamber {

/// Brings the store up to the described schema inside the caller's write transaction: creates the tables
/// and indexes that are missing and adds the described certificate columns that an older store lacks,
/// keeping every row. Concurrent callers (several instances starting at once) wait for one another.
void migrateSchema(Database& db);

}  // namespace chamber
