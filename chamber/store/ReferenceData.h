// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "chamber/store/Store.h"

namespace chamber {

/// Where the ISO lists and their Arabic translations live (Debian's iso-codes package).
struct ReferenceSource {
  std::string isoJsonDir = "/usr/share/iso-codes/json";
  std::string arabicMessagesDir = "/usr/share/locale/ar/LC_MESSAGES";
};

/// Reads a GNU gettext catalogue (.mo): original text -> translation. Throws std::runtime_error for a
/// file that is missing or not a catalogue.
std::map<std::string, std::string> readMessageCatalogue(const std::string& path);

/// Loads the shared lists: countries and currencies from ISO 3166-1 / 4217 with Arabic and English
/// names, transport methods and measure units. Runs in the caller's transaction.
void loadReferenceLists(Store& store, const ReferenceSource& source);

/// The demo companies that `demo` adds, with their ids chosen apart from their registration numbers.
inline constexpr std::int32_t kDemoRegistration = 1001;
inline constexpr std::int32_t kDemoCompanyId = 7;
inline constexpr std::int32_t kSecondRegistration = 1002;
inline constexpr std::int32_t kSecondCompanyId = 8;
inline constexpr std::int32_t kCurrencyUsDollar = 2;
inline constexpr std::int32_t kTransportByLand = 2;
inline constexpr std::int32_t kExporterCity = 318;

/// Adds both demo companies with their items, producers and importers, all with the given password
/// hash. Throws std::runtime_error when a demo company exists already. Runs in the caller's transaction.
void loadDemoCompanies(Store& store, const std::string& passwordHash);

}  // namespace chamber
