// SPDX-License-Identifier: MIT
// The 18 reference lists of the main window and their providers; the row layouts are the contract's.
#include <array>
#include <vector>

#include "forms/MainU.h"
#include "server/ContractFields.h"
#include "server/ServerContract.h"

namespace {

using platform::data::DataSet;
namespace providers = server::providers;

/// A list and its provider, whose row layout in the contract it takes.
struct ListSpec {
  // A pointer to member, not an address: the table can be constexpr and serve any CertificateData
  // object.
  DataSet CertificateData::*list;
  // Used twice: declareLists finds the row layout under this name, and linkProviders connects the
  // list with it.
  const char* provider;
};

// A row added here gets its fields, its provider and its place in referenceLists without further
// code.
constexpr std::array kLists{
    ListSpec{&CertificateData::CountryPR, providers::kCountries},
    ListSpec{&CertificateData::CountryE, providers::kCountriesE},
    ListSpec{&CertificateData::CurPR, providers::kCurrencies},
    ListSpec{&CertificateData::CurPRE, providers::kCurrenciesE},
    ListSpec{&CertificateData::TransPR, providers::kTransport},
    ListSpec{&CertificateData::TransPRE, providers::kTransportE},
    ListSpec{&CertificateData::UnitPR, providers::kWeightUnits},
    ListSpec{&CertificateData::UnitPRE, providers::kWeightUnitsE},
    ListSpec{&CertificateData::Unit2PR, providers::kQuantityUnits},
    ListSpec{&CertificateData::Unit2PRE, providers::kQuantityUnitsE},
    ListSpec{&CertificateData::Unit3PR, providers::kPackageUnits},
    ListSpec{&CertificateData::Unit3PRE, providers::kPackageUnitsE},
    ListSpec{&CertificateData::ItemsPR, providers::kItems},
    ListSpec{&CertificateData::ItemsPRE, providers::kItemsE},
    ListSpec{&CertificateData::ProPRDS, providers::kProducers},
    ListSpec{&CertificateData::ProPREDS, providers::kProducersE},
    ListSpec{&CertificateData::ImporterCDS, providers::kImporters},
    ListSpec{&CertificateData::ImporterCEDS, providers::kImportersE},
};

}  // namespace

// Each name in the table must be known to the contract, since the result of findProvider is
// dereferenced directly.
void CertificateData::declareLists() {
  for (const ListSpec& entry : kLists)
    contract::addFields(this->*entry.list, contract::findProvider(entry.provider)->fields);
}

// The certificate record is linked apart from the table, so referenceLists does not return it.
void CertificateData::linkProviders(platform::data::Provider& provider) {
  for (const ListSpec& entry : kLists) (this->*entry.list).setProvider(&provider, entry.provider);
  ClientDataSet1.setProvider(&provider, providers::kCertificate);
}

// Both languages use the same order, items, producers, importers, so a position means the same
// kind of list in either.
std::array<DataSet*, 3> CertificateData::companyLists(contract::Language language) {
  if (language == contract::Language::Arabic) return {&ItemsPR, &ProPRDS, &ImporterCDS};
  return {&ItemsPRE, &ProPREDS, &ImporterCEDS};
}

// The pointers lead into this object and are valid only while it lives; their order is that of
// kLists.
std::vector<DataSet*> CertificateData::referenceLists() {
  std::vector<DataSet*> lists;
  lists.reserve(kLists.size());
  for (const ListSpec& entry : kLists) lists.push_back(&(this->*entry.list));
  return lists;
}
