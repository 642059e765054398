// SPDX-License-Identifier: MIT
// The providers' field lists and the certificate's columns, from the contract, as the server serves them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/data/Value.h"
#include "server/Contract.h"

namespace chamber {

using contract::Access;
using contract::Language;
using contract::ListKind;
using contract::unitTypeOf;
using platform::data::FieldDef;

struct ProviderDef {
  std::string_view name;
  ListKind kind;
  Language language;
  std::vector<FieldDef> fields;
  const contract::Provider* provider;  ///< the contract's provider it is built from
  Access access() const { return provider->access(); }
  /// The parameter that names the organisation: "OrgID", "COMID" or none for shared lists.
  std::string_view organisationParam() const { return provider->organisationParam(); }
};

/// The 86 columns of a certificate, in the record's order; KARVENID is the key.
const std::vector<FieldDef>& certificateFields();
/// The place of a column among certificateFields(); throws std::out_of_range for a name that is none.
std::size_t certificateColumnIndex(std::string_view column);
using contract::kCompanyColumn;
using contract::kKeyColumn;
/// The chamber's side of a certificate: its state, its issued number, and (not among the 86) when the
/// company last sent it.
inline constexpr std::string_view kStateColumn = "STATUS";
inline constexpr std::string_view kIssuedNumberColumn = "SERIALNUMBER";
inline constexpr std::string_view kSubmittedColumn = "SUBMITTEDAT";

/// The lists whose rows a certificate's columns name by their ids.
enum class NamedList {
  Companies,
  Importers,
  Countries,
  Currencies,
  TransportMethods,
  Producers,
  MeasureUnits,
  Items
};
/// The list a certificate column names rows of, a goods-line column by its family (CURRENCYID_2 as
/// CURRENCYID); nullopt for a column that names none.
std::optional<NamedList> namedListOf(std::string_view column);

/// Every provider the server offers, and the one of a name (nullptr when unknown).
const std::vector<ProviderDef>& providers();
const ProviderDef* findProvider(std::string_view name);

}  // namespace chamber
