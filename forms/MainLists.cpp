// SPDX-License-Identifier: MIT
// The 18 reference lists of the main window: their providers, row layouts and display alignments.
#include <array>
#include <vector>

#include "forms/MainU.h"
#include "server/ServerContract.h"

namespace {

using platform::data::Alignment;
using platform::data::DataSet;
using platform::data::FieldType;
namespace providers = server::providers;

/// One field of a list's row.
struct ListField {
  const char* name;
  FieldType type;
  int size = 0;
};

// The row layouts, shared by each Arabic list and its English twin.
constexpr std::array<ListField, 3> kCountries{{{"CountryID", FieldType::Integer},
                                               {"CountryCode", FieldType::Text8, 6},
                                               {"Description", FieldType::Text, 100}}};
constexpr std::array<ListField, 2> kCurrencies{
    {{"CurrencyID", FieldType::Integer}, {"Description", FieldType::Text, 100}}};
constexpr std::array<ListField, 2> kTransport{
    {{"Description", FieldType::Text8, 20}, {"TrasportationMethodID", FieldType::Integer}}};
constexpr std::array<ListField, 3> kUnits{{{"MeasureUnitTypeID", FieldType::Integer},
                                           {"MeasureUnitID", FieldType::Integer},
                                           {"Description", FieldType::Text, 100}}};
constexpr std::array<ListField, 4> kItems{{{"ProductID", FieldType::Text8, 10},
                                           {"ProductCategoryID", FieldType::Integer},
                                           {"Description", FieldType::Text, 1000},
                                           {"OrganizationID", FieldType::Integer}}};
constexpr std::array<ListField, 3> kProducers{
    {{"PID1", FieldType::Integer}, {"CityID", FieldType::Integer}, {"Description", FieldType::Text, 100}}};
constexpr std::array<ListField, 7> kImporters{{{"AgentOrganizationID", FieldType::Integer},
                                               {"OrganizationID", FieldType::Integer},
                                               {"CountryID", FieldType::Integer},
                                               {"FullAddress", FieldType::Text, 128},
                                               {"CreationDate", FieldType::DateTime},
                                               {"CreatedBy", FieldType::Integer},
                                               {"Description", FieldType::Text, 100}}};

/// A list, its provider, its row layout and the alignments it sets.
struct ListSpec {
  DataSet CertificateData::*list;
  const char* provider;
  const ListField* fields;
  std::size_t fieldCount;
  Alignment description = Alignment::None;
  Alignment unitKey = Alignment::None;  ///< MeasureUnitID of the weight-unit lists
};

template <std::size_t Count>
constexpr ListSpec listEntry(DataSet CertificateData::*list, const char* provider,
                             const std::array<ListField, Count>& fields,
                             Alignment description = Alignment::None, Alignment unitKey = Alignment::None) {
  return ListSpec{list, provider, fields.data(), Count, description, unitKey};
}

constexpr auto kRight = Alignment::Right;
constexpr auto kNone = Alignment::None;

const std::array kLists{
    listEntry(&CertificateData::CountryPR, providers::kCountries, kCountries),
    listEntry(&CertificateData::CountryE, providers::kCountriesE, kCountries),
    listEntry(&CertificateData::CurPR, providers::kCurrencies, kCurrencies, kRight),
    listEntry(&CertificateData::CurPRE, providers::kCurrenciesE, kCurrencies, kRight),
    listEntry(&CertificateData::TransPR, providers::kTransport, kTransport, kRight),
    listEntry(&CertificateData::TransPRE, providers::kTransportE, kTransport),
    listEntry(&CertificateData::UnitPR, providers::kWeightUnits, kUnits, kRight, Alignment::Left),
    listEntry(&CertificateData::UnitPRE, providers::kWeightUnitsE, kUnits, kRight, Alignment::Left),
    listEntry(&CertificateData::Unit2PR, providers::kQuantityUnits, kUnits, kRight),
    listEntry(&CertificateData::Unit2PRE, providers::kQuantityUnitsE, kUnits, kRight),
    listEntry(&CertificateData::Unit3PR, providers::kPackageUnits, kUnits, kRight),
    listEntry(&CertificateData::Unit3PRE, providers::kPackageUnitsE, kUnits, kRight),
    listEntry(&CertificateData::ItemsPR, providers::kItems, kItems, kRight),
    listEntry(&CertificateData::ItemsPRE, providers::kItemsE, kItems, kNone),
    listEntry(&CertificateData::ProPRDS, providers::kProducers, kProducers, kRight),
    listEntry(&CertificateData::ProPREDS, providers::kProducersE, kProducers, kNone),
    listEntry(&CertificateData::ImporterCDS, providers::kImporters, kImporters, kRight),
    listEntry(&CertificateData::ImporterCEDS, providers::kImportersE, kImporters, kNone),
};

}  // namespace

void CertificateData::declareLists() {
  for (const ListSpec& entry : kLists) {
    DataSet& list = this->*entry.list;
    for (std::size_t i = 0; i < entry.fieldCount; ++i) {
      const ListField& f = entry.fields[i];
      platform::data::Field& field = list.addField({f.name, f.type, f.size});
      if (std::string_view(f.name) == "Description") field.alignment = entry.description;
      if (std::string_view(f.name) == "MeasureUnitID") field.alignment = entry.unitKey;
    }
  }
}

void CertificateData::linkProviders(platform::data::Provider& provider) {
  for (const ListSpec& entry : kLists) (this->*entry.list).setProvider(&provider, entry.provider);
  ClientDataSet1.setProvider(&provider, providers::kCertificate);
}

std::vector<DataSet*> CertificateData::referenceLists() {
  std::vector<DataSet*> lists;
  lists.reserve(kLists.size());
  for (const ListSpec& entry : kLists) lists.push_back(&(this->*entry.list));
  return lists;
}
