// SPDX-License-Identifier: MIT
// The certificate record ClientDataSet1: its 86 data columns, its parameters and its derived fields.
#include "forms/MainU.h"
#include "server/ContractFields.h"
#include "server/ServerContract.h"

namespace {

using platform::data::FieldDef;
using platform::data::FieldKind;
using platform::data::FieldType;

// Sizes of the derived 8-bit texts.
constexpr int kCompanyNameSize = 150;
// Shared by both country names, ImCountryN and ImCountAr.
constexpr int kCountryNameSize = 100;
constexpr int kProducerNameSize = 150;

}  // namespace

// The lists come first, because the record's lookup fields refer to columns of CountryE, CountryPR
// and ProPREDS.
CertificateData::CertificateData() {
  declareLists();
  declareRecord();
}

CertificateData::~CertificateData() = default;

void CertificateData::declareRecord() {
  contract::addFields(ClientDataSet1, contract::certificateColumns());
  // The chamber's decision, after the 86: read here, never sent back.
  contract::addFields(ClientDataSet1, contract::certificateChamberColumns());
  ClientDataSet1.field(std::string(contract::kKeyColumn)).inKey = true;

  // The two calculated fields get their values from TfrmMain::ClientDataSet1CalcFields.
  ClientDataSet1.addField(FieldDef{"CertTotal", FieldType::Number}, FieldKind::Calculated);
  ClientDataSet1.addField(FieldDef{"CoCoName", FieldType::Text8, kCompanyNameSize}, FieldKind::Calculated);
  // Finds the CountryE row whose CountryID equals IMPORTERCOUNTRYID and shows its Description;
  // ImCountAr does the same with the Arabic list.
  ClientDataSet1.addLookupField(FieldDef{"ImCountryN", FieldType::Text8, kCountryNameSize},
                                "IMPORTERCOUNTRYID", CountryE, "CountryID", "Description");
  ClientDataSet1.addLookupField(FieldDef{"ImCountAr", FieldType::Text8, kCountryNameSize},
                                "IMPORTERCOUNTRYID", CountryPR, "CountryID", "Description");
  ClientDataSet1.addLookupField(FieldDef{"PrdNm", FieldType::Text8, kProducerNameSize}, "PRDID", ProPREDS,
                                "PID1", "Description");

  // Both parameters exist from the start with 0, the key a new certificate carries before the
  // server has stored it.
  ClientDataSet1.setParam(server::providers::kParamCOMID, 0);
  ClientDataSet1.setParam(server::providers::kParamKARVENID, 0);
}

// The three lists behind the lookup fields are opened before the record, so that its first row can
// already find its names.
void CertificateData::openRecord() {
  for (platform::data::DataSet* list : {&CountryE, &CountryPR, &ProPREDS}) list->open();
  ClientDataSet1.open();
}
