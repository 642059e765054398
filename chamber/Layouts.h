// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>
#include <vector>

#include "platform/data/Value.h"

namespace chamber {

using platform::data::FieldDef;

/// What a provider serves; the kind fixes its rows' source and its access rule.
enum class ListKind {
  Countries,
  Currencies,
  TransportMethods,
  WeightUnits,
  QuantityUnits,
  PackageUnits,
  Items,
  Producers,
  Importers,
  CertificateList,
  Certificate,
};

enum class Language { Arabic, English };

/// Who may open a provider: anyone (shared lists), or a session of the company its parameter names.
enum class Access { Shared, Company };

struct ProviderDef {
  std::string_view name;
  ListKind kind;
  Language language;
  std::vector<FieldDef> fields;
  Access access() const;
  /// The parameter that names the organisation: "OrgID", "COMID" or none for shared lists.
  std::string_view organisationParam() const;
};

/// The 86 columns of a certificate, in the record's order; KARVENID is the key.
const std::vector<FieldDef>& certificateFields();
inline constexpr std::string_view kKeyColumn = "KARVENID";
inline constexpr std::string_view kCompanyColumn = "COMID";
/// The chamber's side of a certificate: its state, its issued number, and (not among the 86) when the
/// company last sent it.
inline constexpr std::string_view kStateColumn = "STATUS";
inline constexpr std::string_view kIssuedNumberColumn = "SERIALNUMBER";
inline constexpr std::string_view kSubmittedColumn = "SUBMITTEDAT";

/// Every provider the server offers, and the one of a name (nullptr when unknown).
const std::vector<ProviderDef>& providers();
const ProviderDef* findProvider(std::string_view name);

/// Kind of unit (MeasureUnitTypeID) that each unit list offers.
int unitTypeOf(ListKind kind);

}  // namespace chamber
