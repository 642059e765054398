// SPDX-License-Identifier: MIT
#include "chamber/store/ProviderFields.h"

#include <array>
#include <stdexcept>
#include <string>

#include "server/ContractFields.h"

namespace chamber {

const std::vector<FieldDef>& certificateFields() {
  static const std::vector<FieldDef> fields = contract::fieldDefs(contract::certificateColumns());
  return fields;
}

std::size_t certificateColumnIndex(std::string_view column) {
  const auto& fields = certificateFields();
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == column) return i;
  throw std::out_of_range("No certificate column " + std::string(column));
}

std::optional<NamedList> namedListOf(std::string_view column) {
  using L = NamedList;
  struct Named {
    std::string_view column;  ///< the column, or a goods-line column's family
    NamedList list;
  };
  static constexpr std::array<Named, 13> kNamed{{
      {"COMID", L::Companies},
      {"IMPORTERAGENTORGANIZATION", L::Importers},
      {"IMPORTERCOUNTRYID", L::Countries},
      {"IMPORTATIONCENTERCOUNTRYID", L::Countries},
      {"ACCUMULATIONCOUNTRYID", L::Countries},
      {"CURRENCYID", L::Currencies},
      {"TRASPORTATIONMETHODID", L::TransportMethods},
      {"PRDID", L::Producers},
      {"PRODUCERID", L::Producers},
      {"QUANTITYUNITID", L::MeasureUnits},
      {"WEIGHTUNITID", L::MeasureUnits},
      {"PACKAGEUNITID", L::MeasureUnits},
      {"CERTIFICATEPRODUCTID", L::Items},
  }};
  std::string_view family = column;
  for (const auto& f : contract::certificateColumns())
    if (f.name == column && f.line > 0) family = column.substr(0, column.rfind('_'));
  for (const auto& named : kNamed)
    if (named.column == family) return named.list;
  return std::nullopt;
}

const std::vector<ProviderDef>& providers() {
  static const std::vector<ProviderDef> all = [] {
    std::vector<ProviderDef> out;
    for (const auto& p : contract::allProviders())
      out.push_back({p.name, p.kind, p.language, contract::fieldDefs(p.fields), &p});
    return out;
  }();
  return all;
}

const ProviderDef* findProvider(std::string_view name) {
  for (const auto& p : providers())
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace chamber
