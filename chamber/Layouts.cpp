// SPDX-License-Identifier: MIT
#include "chamber/Layouts.h"

#include <string>

namespace chamber {

namespace {

using platform::data::FieldType;

constexpr int kLineCount = 4;

void add(std::vector<FieldDef>& out, const char* name, FieldType type, int size = 0) {
  out.push_back({name, type, size});
}

/// A family of four goods-line columns NAME_1 .. NAME_4.
void addLines(std::vector<FieldDef>& out, const char* name, FieldType type, int size = 0) {
  for (int line = 1; line <= kLineCount; ++line)
    out.push_back({std::string(name) + "_" + std::to_string(line), type, size});
}

std::vector<FieldDef> buildCertificateFields() {
  using T = FieldType;
  std::vector<FieldDef> f;
  add(f, "CERTLANG", T::Integer);
  add(f, "COMID", T::Integer);
  add(f, "INSERTDATE", T::DateTime);
  add(f, "ACCUMULATIONCOUNTRYID", T::Integer);
  add(f, "APPLYACCUMULATION", T::Integer);
  add(f, "BILLDATE", T::Date);
  add(f, "BILLSERIAL", T::Text, 128);
  add(f, "CERTIFICATEDATE", T::Date);
  add(f, "CERTIFICATENOTE", T::Text, 200);
  addLines(f, "CERTIFICATEPRODUCTID", T::Integer);
  add(f, "CURRENCYID", T::Integer);
  addLines(f, "CURRENCYID", T::Integer);
  add(f, "EXPORTATIONCENTERCITYID", T::Integer);
  add(f, "EXPORTERCITYID", T::Integer);
  add(f, "IMPORTATIONCENTERCOUNTRYID", T::Integer);
  add(f, "IMPORTATIONCENTERFULLADDRESS", T::Text, 200);
  add(f, "IMPORTERAGENTORGANIZATION", T::Integer);
  add(f, "IMPORTERCOUNTRYID", T::Integer);
  add(f, "IMPORTERFULLADDRESS", T::Text, 128);
  add(f, "LOCALINPUTSRATIO", T::Number);
  addLines(f, "NETWEIGHT", T::Number);
  addLines(f, "NUMBEROFPACKAGES", T::Integer);
  add(f, "OPERATIONTOTALAMOUNT", T::Number);
  add(f, "OPERATIONTOTALAMOUNTINCHARACTERS", T::Text, 200);
  addLines(f, "PACKAGEUNITID", T::Integer);
  add(f, "PRDID", T::Integer);
  add(f, "PRODUCERCITYID", T::Integer);
  add(f, "PRICEFORLOCALINPUTSRATIO", T::Number);
  add(f, "PRODUCERID", T::Integer);
  addLines(f, "PRODUCERID", T::Integer);
  addLines(f, "PRODUCTID", T::Text, 10);
  addLines(f, "PRODUCTNAME", T::Text, 1000);
  add(f, "PROVIDEDSERVICEID", T::Integer);
  addLines(f, "QUANTITY", T::Number);
  addLines(f, "QUANTITYUNITID", T::Integer);
  add(f, "KARVENID", T::Integer);
  add(f, "SERIALNUMBER", T::Text, 50);
  add(f, "STATUS", T::Integer);
  addLines(f, "TOTALAMOUNT", T::Number);
  addLines(f, "TRADEMARKID", T::Integer);
  add(f, "TRANSPORTATIONDATE", T::Date);
  add(f, "TRASPORTATIONMETHODID", T::Integer);
  addLines(f, "WEIGHT", T::Number);
  addLines(f, "WEIGHTUNITID", T::Integer);
  return f;
}

std::vector<ProviderDef> buildProviders() {
  using T = FieldType;
  const std::vector<FieldDef> countries{
      {"CountryID", T::Integer, 0}, {"CountryCode", T::Text8, 6}, {"Description", T::Text, 100}};
  const std::vector<FieldDef> currencies{{"CurrencyID", T::Integer, 0}, {"Description", T::Text, 100}};
  const std::vector<FieldDef> transport{{"Description", T::Text8, 20},
                                        {"TrasportationMethodID", T::Integer, 0}};
  const std::vector<FieldDef> units{
      {"MeasureUnitTypeID", T::Integer, 0}, {"MeasureUnitID", T::Integer, 0}, {"Description", T::Text, 100}};
  const std::vector<FieldDef> items{{"ProductID", T::Text8, 10},
                                    {"ProductCategoryID", T::Integer, 0},
                                    {"Description", T::Text, 1000},
                                    {"OrganizationID", T::Integer, 0}};
  const std::vector<FieldDef> producers{
      {"PID1", T::Integer, 0}, {"CityID", T::Integer, 0}, {"Description", T::Text, 100}};
  const std::vector<FieldDef> importers{
      {"AgentOrganizationID", T::Integer, 0}, {"OrganizationID", T::Integer, 0}, {"CountryID", T::Integer, 0},
      {"FullAddress", T::Text, 128},          {"CreationDate", T::DateTime, 0},  {"CreatedBy", T::Integer, 0},
      {"Description", T::Text, 100}};
  const std::vector<FieldDef> certificateList{{"CERTIFICATEDATE", T::Date, 0},
                                              {"BILLSERIAL", T::Text, 128},
                                              {"BILLDATE", T::Date, 0},
                                              {"COMID", T::Integer, 0},
                                              {"KARVENID", T::Integer, 0}};
  const auto ar = Language::Arabic;
  const auto en = Language::English;
  return {
      {"DataSetProvider1", ListKind::Certificate, ar, certificateFields()},
      {"CertListPR", ListKind::CertificateList, ar, certificateList},
      {"ItemsPR", ListKind::Items, ar, items},
      {"ItemsEPR", ListKind::Items, en, items},
      {"ProPR", ListKind::Producers, ar, producers},
      {"ProEPR", ListKind::Producers, en, producers},
      {"ImporterPR", ListKind::Importers, ar, importers},
      {"ImporterEPR", ListKind::Importers, en, importers},
      {"CountryPR", ListKind::Countries, ar, countries},
      {"CountryEPR", ListKind::Countries, en, countries},
      {"CurPR", ListKind::Currencies, ar, currencies},
      {"CurEPR", ListKind::Currencies, en, currencies},
      {"TransPR", ListKind::TransportMethods, ar, transport},
      {"TransEPR", ListKind::TransportMethods, en, transport},
      {"UnitPR", ListKind::WeightUnits, ar, units},
      {"UnitEPR", ListKind::WeightUnits, en, units},
      {"Unit2PR", ListKind::QuantityUnits, ar, units},
      {"Unit2EPR", ListKind::QuantityUnits, en, units},
      {"Unit3PR", ListKind::PackageUnits, ar, units},
      {"Unit3EPR", ListKind::PackageUnits, en, units},
  };
}

}  // namespace

Access ProviderDef::access() const {
  switch (kind) {
    case ListKind::Items:
    case ListKind::Producers:
    case ListKind::Importers:
    case ListKind::CertificateList:
    case ListKind::Certificate:
      return Access::Company;
    default:
      return Access::Shared;
  }
}

std::string_view ProviderDef::organisationParam() const {
  if (kind == ListKind::Certificate) return kCompanyColumn;
  return access() == Access::Company ? "OrgID" : "";
}

const std::vector<FieldDef>& certificateFields() {
  static const std::vector<FieldDef> fields = buildCertificateFields();
  return fields;
}

const std::vector<ProviderDef>& providers() {
  static const std::vector<ProviderDef> all = buildProviders();
  return all;
}

const ProviderDef* findProvider(std::string_view name) {
  for (const auto& p : providers())
    if (p.name == name) return &p;
  return nullptr;
}

int unitTypeOf(ListKind kind) {
  constexpr int kWeight = 1;
  constexpr int kQuantity = 2;
  constexpr int kPackage = 3;
  switch (kind) {
    case ListKind::WeightUnits:
      return kWeight;
    case ListKind::QuantityUnits:
      return kQuantity;
    case ListKind::PackageUnits:
      return kPackage;
    default:
      return 0;
  }
}

}  // namespace chamber
