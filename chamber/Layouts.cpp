// SPDX-License-Identifier: MIT
#include "chamber/Layouts.h"

#include "server/ContractFields.h"

namespace chamber {

// Turns the contract's columns and providers into the server's own definitions, each list built on
// first use and kept until the program ends.
const std::vector<FieldDef>& certificateFields() {
  static const std::vector<FieldDef> fields = contract::fieldDefs(contract::certificateColumns());
  return fields;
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

// The name must match exactly, case included. The pointer stays valid, since the list never
// changes once built.
const ProviderDef* findProvider(std::string_view name) {
  for (const auto& p : providers())
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace chamber
