// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "chamber/store/Database.h"

namespace chamber {

/// One change of the store's form since its first version. A store of an earlier version gets it once, in
/// order, inside the migration's transaction; a new store is made in its present form and gets none.
struct MigrationStep {
  int version;        ///< the store's version once the step has run
  const char* what;   ///< what changed, in a sentence
  const char* table;  ///< the table it changes: one that this migration made is in its present form already
  std::string (*sql)(Dialect dialect);
  /// Servers before this ledger stamped no store past version 2 and made the later changes whenever a column
  /// was missing: for such a step, the column of `table` whose presence shows that the change was made.
  const char* madeBefore = nullptr;
};

/// Every step, in order of version.
const std::vector<MigrationStep>& migrationLedger();
/// The version of the stores this server makes: the ledger's last.
int schemaVersion();

/// Brings the store to this server's version inside the caller's write transaction, keeping every row:
/// makes the tables that are missing in their present form, adds the certificate columns of the contract
/// that it lacks, runs the ledger's steps after the store's version, then makes the indexes and the search
/// table that are missing (filling the search table when it is new). Refuses a store of a newer server.
/// Concurrent callers (several instances starting at once) wait for one another.
void migrateSchema(Database& db);

}  // namespace chamber
