// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chamber/store/Database.h"

namespace chamber {

/// Keeps the certificate's importer text, folded for search (foldForSearch of its Arabic and English
/// names), in the search table; run in the transaction that stores the certificate.
void indexForSearch(Database& db, std::int32_t certificate);
void forgetForSearch(Database& db, std::int32_t certificate);
/// Indexes every stored certificate (a migration that made the search table).
void indexAllForSearch(Database& db);

/// A condition on CERTIFICATE's KARVENID (as `keyColumn`) that holds when the importer's folded text
/// contains `text` folded; appends its parameters. Empty text: no condition.
std::string importerContains(Dialect dialect, const std::string& keyColumn, const std::string& text,
                             std::vector<Value>& params);

}  // namespace chamber
